#pragma once
// A scrolling list of rows in sections, asked of a data source and a
// delegate: plain or grouped, section headers and footers, cells built only
// for the rows in sight and reused by identifier, row updates, selection,
// editing mode and swipe to delete.
//
// Row heights, header and footer heights and the cells are asked when the
// data is (re)loaded and when rows come into sight; after a change of the
// model call reloadData or the matching insert/delete/reload call.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace tdl {

class TableView;

// Platform numbers are kept (grouped is 1).
enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewScrollPosition { None = 0, Top, Middle, Bottom };

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // A cell for a row in sight; nullptr gets an empty default cell.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int section) {
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int section) {
        (void)section;
        return std::nullopt;
    }
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
        return true;
    }
    // The user confirmed a deletion (or tapped an insert control) on the row.
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& indexPath) {
        (void)style;
        (void)indexPath;
    }
};

// Answers left at their defaults use the table's own settings.
class TableViewDelegate : public ScrollViewDelegate {
  public:
    // nullopt: the table's rowHeight.
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
        return std::nullopt;
    }
    // nullptr: a plain header showing the data source's title.
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) {
        (void)section;
        return nullptr;
    }
    // nullopt: the header view's height, or the style's height for a title, or nothing.
    virtual std::optional<double> heightForHeaderInSection(TableView&, int section) {
        (void)section;
        return std::nullopt;
    }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int section) {
        (void)section;
        return nullptr;
    }
    virtual std::optional<double> heightForFooterInSection(TableView&, int section) {
        (void)section;
        return std::nullopt;
    }
    virtual void willDisplayCell(TableView&, TableViewCell& cell, const IndexPath& indexPath) {
        (void)cell;
        (void)indexPath;
    }
    // The row to select instead, or nullopt to select nothing.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) { (void)indexPath; }
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath& indexPath) { (void)indexPath; }
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
    }
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                          const IndexPath& indexPath) {
        (void)indexPath;
        return "Delete";
    }
    virtual bool shouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
        return true;
    }
    // Around a swipe to delete (a table-view controller switches its editing state here).
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath& indexPath) { (void)indexPath; }
    virtual void didEndEditingRowAtIndexPath(TableView&, const IndexPath& indexPath) { (void)indexPath; }
};

class TableView : public ScrollView {
  public:
    static constexpr double DefaultRowHeight = 44;

    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(Rect frame, TableViewStyle style);
    ~TableView() override;
    const char* className() const override { return "TableView"; }

    TableViewStyle style() const { return style_; }

    // Not owned.
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    // The colour of the lines between rows.
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color c);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);

    // --- data ---
    // Asks the data source again; visible cells go back to the reuse pools
    // and the selection is cleared.
    void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    // A cell put away earlier under identifier (prepared for reuse), or nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);

    // --- updates: between beginUpdates and endUpdates they are applied together ---
    void beginUpdates();
    void endUpdates();
    // Paths of deletions and reloads are in the old numbering, insertions in the new.
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    // How many update batches did not match the data source and fell back to a full reload (tests, logs).
    int inconsistentUpdateCount() const { return inconsistentUpdates_; }

    // --- geometry (content coordinates) ---
    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);

    // --- rows in sight ---
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    // The cell of a row in sight; nullptr for rows out of sight.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // Header or footer view of a section in sight (nullptr otherwise).
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // --- selection ---
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Programmatic: no delegate calls.
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // --- editing ---
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // The row whose delete confirmation a swipe shows (nullopt when none).
    std::optional<IndexPath> swipedRow() const { return swipeRow_; }

    // --- the user's touches (mirror, test driver, the table's tap recogniser) ---
    // A tap on a row: willSelect, the old selection deselected, the new one
    // selected, didSelect. A tap while a delete confirmation shows only
    // hides it. Returns whether a row was selected.
    bool selectRowFromUser(const IndexPath& indexPath);
    // A swipe across a row: shows its delete confirmation when the row can
    // be edited with the delete style. Returns whether it shows.
    bool swipeToDeleteFromUser(const IndexPath& indexPath);
    // Hides a shown delete confirmation (a tap elsewhere).
    void cancelSwipeToDelete();
    // Buttons inside cells report here.
    void accessoryButtonTappedInCell(TableViewCell& cell);
    void editingControlTappedInCell(TableViewCell& cell);
    void deleteConfirmedInCell(TableViewCell& cell);

    void layoutSubviews() override;

  protected:
    void contentOffsetChanged() override;
    // A sideways swipe across a row offers to delete it.
    void swipedFromUser(Point startInContent) override;
    void didMoveToWindow() override;

  private:
    struct Section {
        int rows = 0;
        double y = 0;
        double headerHeight = 0, footerHeight = 0;
        std::vector<double> rowHeights;  // cumulative offsets are computed on demand
        std::vector<double> rowY;
        std::optional<std::string> headerTitle, footerTitle;
        double height() const;
    };
    struct Batch {
        std::vector<IndexPath> insertRows, deleteRows, reloadRows;
        std::vector<int> insertSections, deleteSections, reloadSections;
        bool empty() const;
    };

    void ensureLoaded();
    void queryCounts(std::vector<int>& counts);
    void rebuildGeometry(const std::vector<int>& counts);
    void layoutRows();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& path);
    void configureCell(TableViewCell& cell, const IndexPath& path);
    std::shared_ptr<View> makeSectionView(int section, bool header);
    Rect cellFrame(const IndexPath& path) const;
    bool validPath(const IndexPath& path) const;
    void applyBatch(Batch batch);
    void clearSectionViews();
    void endSwipe(bool notify);
    void setup();

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = DefaultRowHeight;
    Color separatorColor_ = Color::rgba(0.88, 0.88, 0.88, 1);
    std::shared_ptr<View> tableHeaderView_, tableFooterView_;

    bool loaded_ = false;
    bool loading_ = false;
    bool layingOut_ = false;
    int generation_ = 0;  // changes with every reload or update of the rows
    int relayouts_ = 0;
    std::vector<Section> sections_;
    double contentHeight_ = 0;
    double geometryWidth_ = -1;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_, footers_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;

    int updateDepth_ = 0;
    Batch pending_;
    int inconsistentUpdates_ = 0;

    std::optional<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    std::optional<IndexPath> swipeRow_;
};

}  // namespace tdl
