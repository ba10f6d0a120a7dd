#pragma once
// The list of choices of a multi-value settings row: one row per title, a
// check mark at the current value; a tap stores that value under the row's
// key and posts the settings-changed notification with the key.
#include <memory>

#include "platform/ui/SettingsReader.h"
#include "platform/ui/SettingsSpecifier.h"
#include "platform/ui/TableViewController.h"

namespace tdl {

class SettingsChoiceListViewController : public TableViewController {
  public:
    // The interface name a settings screen builds this list from.
    static constexpr const char* kViewName = "SettingsChoiceListView";

    SettingsChoiceListViewController();
    const char* className() const override { return "SettingsChoiceListViewController"; }

    const std::shared_ptr<SettingsSpecifier>& currentSpecifier() const { return specifier_; }
    void setCurrentSpecifier(std::shared_ptr<SettingsSpecifier> specifier);
    const std::shared_ptr<SettingsReader>& settingsReader() const { return reader_; }
    void setSettingsReader(std::shared_ptr<SettingsReader> reader) { reader_ = std::move(reader); }

    // The row of the value in effect (stored, else the default); nullopt when none matches.
    std::optional<int> checkedRow() const;

    void viewWillAppear(bool animated) override;
    int numberOfRowsInSection(TableView&, int section) override;
    // Nothing here is deleted: a swipe across a row offers no Delete.
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return false; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override;

  private:
    void updateCheckmarks();
    std::shared_ptr<SettingsSpecifier> specifier_;
    std::shared_ptr<SettingsReader> reader_;
};

}  // namespace tdl
