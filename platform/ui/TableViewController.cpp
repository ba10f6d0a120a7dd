/*
 * Builds a full-screen table as its view and serves that table as its own data source and
 * delegate. Editing changes go to the controller first and are then pushed down to the table, and
 * the swipe-to-delete hooks set editing on and off the same way. On its first appearance the table
 * is reloaded; on later ones the selected row is cleared if that option is on.
 */
#include "platform/ui/TableViewController.h"

#include "platform/foundation/Device.h"

namespace tdl {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

void TableViewController::loadView() {
    Size s = Device::current().screenSize();
    auto table = std::make_shared<TableView>(Rect(0, 0, s.width, s.height), style_);
    table->setAutoresizingMask(Autoresizing::FlexibleSize);
    // Serving the table needs this controller to be shared-owned (make_shared).
    if (auto self = std::dynamic_pointer_cast<TableViewController>(weak_from_this().lock())) {
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    }
    setView(table);
}

std::shared_ptr<TableView> TableViewController::tableView() {
    return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    // Checking isViewLoaded first means editing set before the view exists changes only the
    // controller's state.
    if (auto table = isViewLoaded() ? tableView() : nullptr) table->setEditing(editing, animated);
}

int TableViewController::numberOfRowsInSection(TableView&, int) {
    return 0;
}

std::shared_ptr<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView&, const IndexPath&) {
    // The default row count is zero, so this default cell is asked for only when a subclass
    // overrides the count.
    return std::make_shared<TableViewCell>();
}

void TableViewController::willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {
    setEditing(true, true);
}

void TableViewController::didEndEditingRowAtIndexPath(TableView&, const IndexPath&) {
    setEditing(false, true);
}

void TableViewController::appearanceTransitionBegan(bool isAppearing, bool animated) {
    if (!isAppearing) return;
    auto table = tableView();
    if (!table) return;
    // The first appearance reloads the data. Later appearances deselect the selected row, if any,
    // when clearsSelection_ is on.
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    } else if (clearsSelection_) {
        if (auto sel = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*sel, animated);
    }
}

}  // namespace tdl
