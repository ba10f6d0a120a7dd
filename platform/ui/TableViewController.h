#pragma once
// A screen whose view is a table it serves itself (data source and delegate).
// Its editing state follows the table's, a swipe to delete included.
#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tdl {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
  public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    const char* className() const override { return "TableViewController"; }

    // The view, loaded on first access.
    std::shared_ptr<TableView> tableView();
    TableViewStyle tableViewStyle() const { return style_; }
    // Deselects the selected row at every appearance (on by default).
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }

    void loadView() override;
    void setEditing(bool editing, bool animated) override;

    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void willBeginEditingRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didEndEditingRowAtIndexPath(TableView&, const IndexPath& indexPath) override;

  protected:
    void appearanceTransitionBegan(bool isAppearing, bool animated) override;

  private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
};

}  // namespace tdl
