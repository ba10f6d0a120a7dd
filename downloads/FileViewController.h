#pragma once
// The details of one entry of the folder list: its name and its tag's title
// and artist as editable fields, applied when the user goes back.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableViewController.h"

namespace tdl {

class TagFile;
class Switch;

class FileViewController : public TableViewController {
  public:
    struct FileAttribute {
        std::string desc;
        std::string value;
    };

    FileViewController(TableViewStyle style, std::string file);
    explicit FileViewController(TableViewStyle style);
    ~FileViewController() override;
    const char* className() const override { return "FileViewController"; }

    const std::string& file() const { return file_; }
    void setFile(std::string file) { file_ = std::move(file); }
    const std::vector<FileAttribute>& fileAttributes() const { return fileAttributes_; }
    void setFileAttributes(std::vector<FileAttribute> attributes) { fileAttributes_ = std::move(attributes); }
    const std::shared_ptr<TagFile>& tagReader() const { return tagReader_; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;

    // Renames the file and writes the tag from the fields.
    void saveFileAttributes();
    // The cloud-sync switch of the (undisplayed) fourth section.
    void switcherValueChanged(Switch& sender);

    int numberOfSectionsInTableView(TableView&) override { return 3; }
    int numberOfRowsInSection(TableView&, int section) override;
    // Nothing here is deleted: a swipe across a row offers no Delete.
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return false; }
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath&) override {}

  private:
    std::string fileName() const;

    std::string file_;
    std::vector<FileAttribute> fileAttributes_;
    std::shared_ptr<TagFile> tagReader_;
};

}  // namespace tdl
