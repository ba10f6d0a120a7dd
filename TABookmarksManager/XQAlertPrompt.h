#pragma once
// An alert that asks for text: one field (a title) or two (a title and an
// address), each in a row of a small table inside the alert. Return in the
// last field answers as the alert's other button. Make it with create().
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace tdl {

class XQAlertPrompt : public AlertView,
                      public TableViewDataSource,
                      public TableViewDelegate,
                      public TextFieldDelegate {
  public:
    static constexpr double kRowHeight = 28;

    // promptType 0: one field (title); any other value: two (title and address).
    static std::shared_ptr<XQAlertPrompt> create(std::string title, std::weak_ptr<AlertViewDelegate> delegate,
                                                 std::string cancelButtonTitle, std::string otherButtonTitle,
                                                 int promptType = 0);
    ~XQAlertPrompt() override;
    const char* className() const override { return "XQAlertPrompt"; }

    int promptType() const { return promptType_; }
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    // The title field.
    const std::shared_ptr<TextField>& plainTextField() const { return plainTextField_; }
    // The address field; nullptr for the one-field prompt.
    const std::shared_ptr<TextField>& secretTextField() const { return secretTextField_; }

    // Places the alert and its table for the orientation and device.
    void layoutSubviews() override;
    void orientationDidChange(const Notification& notification);

    // --- table ---
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    bool shouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath&) override { return false; }
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) override {
        return TableViewCellEditingStyle::None;
    }
    // --- fields ---
    bool textFieldShouldReturn(TextField& field) override;

    // Use create(); public for make_shared.
    XQAlertPrompt(std::string title, std::weak_ptr<AlertViewDelegate> delegate, std::string cancelButtonTitle,
                  std::string otherButtonTitle, int promptType);

  private:
    static std::shared_ptr<TextField> makeField(const char* placeholder);
    int promptType_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<TextField> plainTextField_;
    std::shared_ptr<TextField> secretTextField_;
    NotificationCenter::Token orientationToken_ = 0;
};

}  // namespace tdl
