/*
 * Shows one specifier's choices in a grouped table. checkedRow reads the stored value from user
 * defaults, falls back to the specifier's default, and matches it against the values list.
 * setCurrentSpecifier retitles the list and reloads it if loaded, and viewWillAppear reloads so
 * values changed elsewhere appear. A tap stores the row's value, re-marks the visible cells in
 * place, then posts the change.
 */
#include "platform/ui/SettingsChoiceListViewController.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace tdl {

SettingsChoiceListViewController::SettingsChoiceListViewController()
    : TableViewController(TableViewStyle::Grouped) {}

void SettingsChoiceListViewController::setCurrentSpecifier(std::shared_ptr<SettingsSpecifier> specifier) {
    specifier_ = std::move(specifier);
    setTitle(specifier_ ? specifier_->title() : "");
    // An unloaded table is filled later, when viewWillAppear reloads it.
    if (isViewLoaded()) tableView()->reloadData();
}

std::optional<int> SettingsChoiceListViewController::checkedRow() const {
    if (!specifier_) return std::nullopt;
    std::optional<PlistValue> current = UserDefaults::standard().objectForKey(specifier_->key());
    if (!current) current = specifier_->defaultValue();
    if (!current) return std::nullopt;
    PlistValue::Array values = specifier_->values();
    for (size_t i = 0; i < values.size(); ++i)
        if (settingsValuesEqual(values[i], *current)) return static_cast<int>(i);
    return std::nullopt;
}

void SettingsChoiceListViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    tableView()->reloadData();
}

int SettingsChoiceListViewController::numberOfRowsInSection(TableView&, int) {
    if (!specifier_) return 0;
    // A title without its value (or a value without title) cannot be chosen.
    return static_cast<int>(std::min(specifier_->values().size(), specifier_->titles().size()));
}

std::shared_ptr<TableViewCell> SettingsChoiceListViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("choice");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "choice");
    std::vector<std::string> titles = specifier_->titles();
    cell->textLabel()->setText(titles[indexPath.row]);
    // nullopt never equals a row, so with no match no cell is checked.
    cell->setAccessoryType(checkedRow() == indexPath.row ? TableViewCellAccessoryType::Checkmark
                                                         : TableViewCellAccessoryType::None);
    return cell;
}

void SettingsChoiceListViewController::updateCheckmarks() {
    std::optional<int> checked = checkedRow();
    // Only visible cells are updated; others get their mark when their cell is built again.
    for (const IndexPath& path : tableView()->indexPathsForVisibleRows())
        if (auto cell = tableView()->cellForRowAtIndexPath(path))
            cell->setAccessoryType(checked == path.row ? TableViewCellAccessoryType::Checkmark
                                                       : TableViewCellAccessoryType::None);
}

void SettingsChoiceListViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Deselecting first clears the highlight even for taps ignored below.
    table.deselectRowAtIndexPath(indexPath, true);
    if (!specifier_) return;
    PlistValue::Array values = specifier_->values();
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= values.size()) return;
    const std::string key = specifier_->key();
    UserDefaults::standard().setObject(key, values[indexPath.row]);
    updateCheckmarks();
    // Posted after storing, so listeners that read user defaults see the new value; the key goes
    // as the object and this list as the sender.
    NotificationCenter::defaultCenter().post(kSettingChangedNotificationName, key, this);
}

}  // namespace tdl
