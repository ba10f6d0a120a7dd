/*
 * Checks the table view against ListModel, a combined data source and delegate that serves named
 * rows per section and records each call the table makes, so a test can check both what shows and
 * what was asked. TableScene builds a window, a model and a table, and its show() wires the model
 * and lays out, so rows, headers and any replacement model must be set before show(). Subclasses
 * of ListModel override single hooks and are swapped in first. EditingScreen puts the same model
 * behind a TableViewController, so swipes and editing can be watched from the controller's side.
 */
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace tdl {
namespace {

using test::freshWindow;

// A table model of named rows per section that records what the table asks.
class ListModel : public TableViewDataSource, public TableViewDelegate {
  public:
    // One inner vector per section and one text per row; the section count is its size, and every
    // row index the table asks for must exist here.
    std::vector<std::vector<std::string>> rows;
    // Indexed by section; sections past the end of either vector get no title.
    std::vector<std::optional<std::string>> headers, footers;
    // Per-row heights; rows not listed return empty and fall back to the table's rowHeight.
    std::map<IndexPath, double> heights;
    // Rows listed here refuse editing and report style None, so they get no editing control and
    // cannot be swiped.
    std::set<IndexPath> notEditable;
    std::set<IndexPath> insertStyle;
    // built holds every path the table asked a cell for, in order; selected, deselected and
    // accessories record delegate calls, and committedInserts records insert commits only.
    std::vector<IndexPath> built, selected, deselected, accessories, committedInserts;
    // Cells created rather than dequeued, kept as raw pointers for identity checks only; its size
    // counts how many cells the table ever needed.
    std::vector<TableViewCell*> made;
    // When set, willSelect turns any tapped row into this one.
    std::optional<IndexPath> redirect;
    bool refuseSelection = false;
    // When false, a delete commit leaves both the model and the table unchanged.
    bool deleteOnCommit = true;

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(rows.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return static_cast<int>(rows[s].size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
        built.push_back(p);
        // Dequeues first and makes a cell only on a miss, so made grows only when the pool under
        // "Cell" is empty.
        auto cell = t.dequeueReusableCell("Cell");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "Cell");
            made.push_back(cell.get());
        }
        cell->textLabel()->setText(rows.at(p.section).at(p.row));  // throws for a row outside the model
        // Every row shows the detail disclosure button, which the accessory tap test hits.
        cell->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        return s < static_cast<int>(headers.size()) ? headers[s] : std::nullopt;
    }
    std::optional<std::string> titleForFooterInSection(TableView&, int s) override {
        return s < static_cast<int>(footers.size()) ? footers[s] : std::nullopt;
    }
    bool canEditRowAtIndexPath(TableView&, const IndexPath& p) override { return !notEditable.count(p); }
    // Inserts are only recorded. A delete announces the row to the table and removes it from the
    // model inside one beginUpdates/endUpdates pair, and the tests expect the two to agree by
    // endUpdates, leaving inconsistentUpdateCount at 0.
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, const IndexPath& p) override {
        if (style == TableViewCellEditingStyle::Insert) {
            committedInserts.push_back(p);
            return;
        }
        if (!deleteOnCommit) return;
        t.beginUpdates();
        t.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Automatic);
        rows[p.section].erase(rows[p.section].begin() + p.row);
        t.endUpdates();
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& p) override {
        auto it = heights.find(p);
        return it == heights.end() ? std::nullopt : std::optional<double>(it->second);
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
        // Refusal is checked before redirect, so with both set no row is selected.
        if (refuseSelection) return std::nullopt;
        return redirect ? redirect : p;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override { selected.push_back(p); }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& p) override { deselected.push_back(p); }
    void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& p) override {
        accessories.push_back(p);
    }
    // notEditable wins over insertStyle; every other row gets the delete style.
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath& p) override {
        if (notEditable.count(p)) return TableViewCellEditingStyle::None;
        return insertStyle.count(p) ? TableViewCellEditingStyle::Insert : TableViewCellEditingStyle::Delete;
    }
    std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) override {
        return "Remove";
    }
};

// Texts prefix0 to prefix(n-1); for example, names(2, "t") gives "t0" and "t1".
std::vector<std::string> names(int n, const std::string& prefix = "row") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// A window, a model and a table 320 points wide; the default height of 440 shows exactly 10 rows
// of 44.
struct TableScene {
    std::shared_ptr<Window> window = freshWindow();
    std::shared_ptr<ListModel> model = std::make_shared<ListModel>();
    std::shared_ptr<TableView> table;

    explicit TableScene(TableViewStyle style = TableViewStyle::Plain, double height = 440) {
        table = std::make_shared<TableView>(Rect(0, 0, 320, height), style);
    }
    // Wires the data source and delegate before the table enters the window and lays out, so the
    // first layout already asks the model; tests that swap the model must do so before this call.
    void show() {
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    // Texts of the visible rows in the order the table lists them, read back through the cells, so
    // they show what the cells display.
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        for (auto& p : table->indexPathsForVisibleRows())
            out.push_back(table->cellForRowAtIndexPath(p)->textLabel()->text());
        return out;
    }
};

// --- sections, headers, footers -------------------------------------------------

TEST(TableSections, PlainSectionsStackHeaderRowsAndFooter) {
    TableScene s;
    s.model->rows = {names(2, "t"), names(3, "f")};
    s.model->headers = {"Transfers", "~/Downloads"};
    s.model->footers = {std::nullopt, "3 files"};
    s.show();
    EXPECT_EQ(s.table->numberOfSections(), 2);
    EXPECT_EQ(s.table->numberOfRowsInSection(1), 3);
    // Plain headers and footers are 22 high and rows 44. Section 0 is its header (0 to 22) and two
    // rows (22 to 110), with no footer because it has no title; section 1 starts at 110, its three
    // rows end at 264, and the footer brings the content to 286.
    EXPECT_EQ(s.table->rectForHeaderInSection(0), Rect(0, 0, 320, 22));
    EXPECT_EQ(s.table->rectForRowAtIndexPath({0, 1}), Rect(0, 66, 320, 44));
    EXPECT_EQ(s.table->rectForHeaderInSection(1), Rect(0, 110, 320, 22));
    EXPECT_EQ(s.table->rectForFooterInSection(1), Rect(0, 264, 320, 22));
    EXPECT_EQ(s.table->contentSize().height, 286);

    auto header = s.table->headerViewForSection(1);
    ASSERT_NE(header, nullptr);
    // The header view keeps its title in a label tagged 1.
    auto label = std::dynamic_pointer_cast<Label>(header->viewWithTag(1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "~/Downloads");
    EXPECT_EQ(header->frame(), s.table->rectForHeaderInSection(1));
    EXPECT_EQ(s.table->footerViewForSection(0), nullptr) << "no footer title, no footer";
    EXPECT_NE(s.table->footerViewForSection(1), nullptr);
}

TEST(TableSections, EmptySectionStillShowsItsHeader) {
    TableScene s;
    s.model->rows = {{}};
    s.model->headers = {"Favorite Sites"};
    s.show();
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(s.table->indexPathsForVisibleRows().empty());
    ASSERT_NE(s.table->headerViewForSection(0), nullptr);
}

TEST(TableSections, GroupedRowsAreInsetAndSpacedAndDelegateViewsWin) {
    // Supplies its own view and height only for section 1's footer; every other section falls back
    // to titles.
    class Headers : public ListModel {
      public:
        std::shared_ptr<View> viewForFooterInSection(TableView&, int s) override {
            if (s != 1) return nullptr;
            auto v = std::make_shared<View>(Rect(0, 0, 285, 40));
            v->setTag(42);
            return v;
        }
        std::optional<double> heightForFooterInSection(TableView&, int s) override {
            return s == 1 ? std::optional<double>(40) : std::nullopt;
        }
    };
    TableScene s(TableViewStyle::Grouped);
    auto model = std::make_shared<Headers>();
    // Swapped in before show, so the table is wired to the subclass.
    s.model = model;
    s.model->rows = {names(1), names(1)};
    s.model->headers = {"General"};
    s.show();
    // A titled grouped header is 45 high, and grouped rows are inset 10 on each side, so they are
    // 320 - 20 = 300 wide.
    EXPECT_EQ(s.table->rectForHeaderInSection(0).height(), 45);
    EXPECT_EQ(s.table->rectForRowAtIndexPath({0, 0}), Rect(10, 45, 300, 44));
    EXPECT_EQ(s.table->rectForHeaderInSection(1).height(), 10) << "untitled grouped sections keep a gap";
    auto footer = s.table->footerViewForSection(1);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->tag(), 42);
    // The delegate's view, recognised by tag 42, is used and given the delegate's height of 40
    // instead of a title footer.
    EXPECT_EQ(footer->frameHeight(), 40);
}

// --- visible rows and reuse -------------------------------------------------

TEST(TableReuse, OnlyRowsInSightAreBuiltAndLeavingCellsAreReused) {
    TableScene s;
    s.model->rows = {names(100)};
    s.show();
    EXPECT_EQ(s.model->built.size(), 10u) << "440 points show rows 0 to 9";
    EXPECT_EQ(s.table->indexPathsForVisibleRows().front(), (IndexPath{0, 0}));
    EXPECT_EQ(s.table->indexPathsForVisibleRows().back(), (IndexPath{0, 9}));
    // Rows out of sight have no cell at all.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 50}), nullptr);
    std::set<TableViewCell*> firstScreen(s.model->made.begin(), s.model->made.end());

    s.table->setContentOffset({0, 440});
    EXPECT_EQ(s.visibleTexts().front(), "row10");
    EXPECT_EQ(s.visibleTexts().back(), "row19");
    EXPECT_EQ(s.model->made.size(), 10u) << "the second screen is made of the first screen's cells";
    for (auto& c : s.table->visibleCells()) EXPECT_TRUE(firstScreen.count(c.get()));

    // A half-visible row counts as visible.
    s.table->setContentOffset({0, 20});
    // At offset 20 row 0 shows from 20 to 44 and row 10 from 440 to 460, so rows 0 to 10 are
    // visible: 11 rows.
    EXPECT_EQ(s.table->indexPathsForVisibleRows().size(), 11u);
    // At most one more cell than the first screen needed, for the extra row.
    EXPECT_LE(s.model->made.size(), 11u);
    for (auto& c : s.table->visibleCells()) {
        auto p = s.table->indexPathForCell(*c);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(c->frame(), s.table->rectForRowAtIndexPath(*p));
        EXPECT_EQ(c->superview(), s.table);
    }
}

TEST(TableReuse, AResizedTableShowsTheRowsThatNowFit) {
    // 88 points show 2 rows; growing the frame to 220 shows 5, and a narrower frame narrows the
    // cells to match.
    TableScene s(TableViewStyle::Plain, 88);
    s.model->rows = {names(10)};
    s.show();
    EXPECT_EQ(s.table->indexPathsForVisibleRows().size(), 2u);
    s.table->setFrame(Rect(0, 0, 320, 220));
    EXPECT_EQ(s.table->indexPathsForVisibleRows().size(), 5u);
    s.table->setFrame(Rect(0, 0, 200, 220));
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 4})->frameWidth(), 200);
}

TEST(TableReuse, CellsAreReusedOnlyUnderTheirOwnIdentifier) {
    class PerRow : public ListModel {
      public:
        // Gives each row its own identifier, "Cell0-" plus the row, so no row can take another
        // row's cell.
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
            std::string id = "Cell0-" + std::to_string(p.row);
            auto cell = t.dequeueReusableCell(id);
            if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
            cell->textLabel()->setText(rows[p.section][p.row]);
            return cell;
        }
    };
    TableScene s(TableViewStyle::Plain, 88);
    auto model = std::make_shared<PerRow>();
    s.model = model;
    s.model->rows = {names(4)};
    s.show();
    auto first = s.table->cellForRowAtIndexPath({0, 0});
    // Offset 88 shows rows 2 and 3, whose identifiers have no cells in the pool, so fresh cells
    // are made while the cells of rows 0 and 1 go to the pool.
    s.table->setContentOffset({0, 88});
    for (auto& c : s.table->visibleCells()) EXPECT_NE(c, first);
    s.table->setContentOffset({0, 0});
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0}), first) << "row 0 gets its own cell back";
    // Row 0 took its cell back out of the pool, and row 2's cell went into it when the view
    // returned to the top.
    EXPECT_EQ(s.table->dequeueReusableCell("Cell0-0"), nullptr);
    EXPECT_NE(s.table->dequeueReusableCell("Cell0-2"), nullptr);
}

TEST(TableReuse, ReloadDataAsksAgainAndClearsTheSelection) {
    TableScene s;
    s.model->rows = {names(3)};
    s.show();
    s.table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    EXPECT_TRUE(s.table->cellForRowAtIndexPath({0, 1})->isSelected());
    s.model->rows[0][1] = "renamed";
    s.model->rows[0].push_back("added");
    s.table->reloadData();
    // The reload asks the model afresh, so the renamed text and the fourth row appear.
    EXPECT_EQ(s.visibleTexts(), (std::vector<std::string>{"row0", "renamed", "row2", "added"}));
    // Reloading drops the selection, and no reused cell keeps its selected look.
    EXPECT_FALSE(s.table->indexPathForSelectedRow().has_value());
    for (auto& c : s.table->visibleCells()) EXPECT_FALSE(c->isSelected());
}

TEST(TableReuse, ACellTheDataSourceKeepsIsNeverGivenToAnotherRow) {
    // Row 0 always shows the same kept cell; the other rows dequeue under the same identifier.
    class Keeping : public ListModel {
      public:
        std::shared_ptr<TableViewCell> kept =
            std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
            if (p.row != 0) return ListModel::cellForRowAtIndexPath(t, p);
            kept->textLabel()->setText(rows[p.section][p.row]);
            return kept;
        }
    };
    TableScene s;
    auto model = std::make_shared<Keeping>();
    s.model = model;
    s.model->rows = {names(40)};
    s.show();
    s.table->reloadData();  // every shown cell goes to the pool, the kept one too
    // Offsets 20 and 0 show row 0 while 60 and 300 do not, so the kept cell keeps leaving and
    // coming back. At each offset no cell object may appear twice, and every visible cell must sit
    // at its row's rect.
    for (double y : {20.0, 60.0, 0.0, 300.0, 0.0}) {
        s.table->setContentOffset({0, y});
        std::set<TableViewCell*> distinct;
        for (auto& c : s.table->visibleCells()) distinct.insert(c.get());
        EXPECT_EQ(distinct.size(), s.table->visibleCells().size()) << "offset " << y;
        for (auto& p : s.table->indexPathsForVisibleRows())
            EXPECT_EQ(s.table->cellForRowAtIndexPath(p)->frame(), s.table->rectForRowAtIndexPath(p))
                << p.description();
    }
    s.table->setContentOffset({0, 0});
    // After all the moves row 0 still shows the kept cell, with its own text.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0}), model->kept);
    EXPECT_EQ(s.visibleTexts().front(), "row0");
}

TEST(TableScrolling, ScrollToRowPlacesItAndStaysInsideTheContent) {
    struct Case {
        int row;
        TableViewScrollPosition position;
        double offset;
    };
    // The table is 220 high over 20 rows of 44, so offsets run from 0 to 880 - 220 = 660. Row 10
    // spans 440 to 484: Top puts 440 at the top, Middle centres 462 for 462 - 110 = 352, and
    // Bottom puts 484 at the bottom for 264. Row 0 at the bottom would need a negative offset, so
    // the offset stays at 0.
    const Case cases[] = {
        {10, TableViewScrollPosition::Top, 440},
        {10, TableViewScrollPosition::Middle, 440 + 22 - 110},
        {10, TableViewScrollPosition::Bottom, 484 - 220},
        {0, TableViewScrollPosition::Bottom, 0},
        {19, TableViewScrollPosition::Top, 880 - 220},  // clamped to the end
        {2, TableViewScrollPosition::None, 0},          // already in sight
    };
    for (const Case& c : cases) {
        TableScene s(TableViewStyle::Plain, 220);
        s.model->rows = {names(20)};
        s.show();
        s.table->scrollToRowAtIndexPath({0, c.row}, c.position, false);
        EXPECT_EQ(s.table->contentOffset().y, c.offset) << "row " << c.row;
        // The target row has a cell as soon as the call returns.
        EXPECT_NE(s.table->cellForRowAtIndexPath({0, c.row}), nullptr) << "row " << c.row;
    }
}

TEST(TableScrolling, DelegateHeightsShapeTheRows) {
    TableScene s;
    s.model->rows = {names(3)};
    s.model->heights[{0, 1}] = 100;
    s.table->setRowHeight(50);
    // rowHeight 50 is set before show, so rows without a delegate height take 50: row 0 spans 0 to
    // 50, row 1 50 to 150, and row 2 150 to 200.
    s.show();
    EXPECT_EQ(s.table->rectForRowAtIndexPath({0, 1}), Rect(0, 50, 320, 100));
    EXPECT_EQ(s.table->rectForRowAtIndexPath({0, 2}), Rect(0, 150, 320, 50));
    // y 149 is the last point inside row 1; y 400 lies past the 200 points of content, so it finds
    // no row.
    EXPECT_EQ(s.table->indexPathForRowAtPoint({5, 149}), (IndexPath{0, 1}));
    EXPECT_FALSE(s.table->indexPathForRowAtPoint({5, 400}).has_value());
}

// --- updates ----------------------------------------------------------------

TEST(TableUpdates, DeletingAndInsertingKeepsTheCellsOfOtherRows) {
    TableScene s;
    s.model->rows = {names(5)};
    s.show();
    // "row3" sits at index 3 both before and after the batch below.
    auto row3 = s.table->cellForRowAtIndexPath({0, 3});
    s.table->beginUpdates();
    s.model->rows[0].erase(s.model->rows[0].begin() + 1);
    // The delete names row 1 as it was before the batch, and the insert names row 0 as it is
    // after; 5 - 1 + 1 = 5 rows matches the model.
    s.table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade);
    s.model->rows[0].insert(s.model->rows[0].begin(), "new");
    s.table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Automatic);
    s.table->endUpdates();
    EXPECT_EQ(s.visibleTexts(), (std::vector<std::string>{"new", "row0", "row2", "row3", "row4"}));
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 3}), row3) << "row3 kept its place and its cell";
    EXPECT_EQ(s.table->inconsistentUpdateCount(), 0);
}

TEST(TableUpdates, ReloadRowsRebuildsOnlyThoseRows) {
    TableScene s;
    s.model->rows = {names(3)};
    s.show();
    auto row0 = s.table->cellForRowAtIndexPath({0, 0});
    // Cleared, so that built shows only what the reload asks for.
    s.model->built.clear();
    s.model->rows[0][2] = "changed";
    s.table->reloadRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::None);
    EXPECT_EQ(s.model->built, std::vector<IndexPath>{(IndexPath{0, 2})});
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0}), row0);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 2})->textLabel()->text(), "changed");
}

TEST(TableUpdates, ChangesThatDoNotMatchTheDataSourceReloadEverything) {
    TableScene s;
    s.model->rows = {names(3)};
    s.show();
    s.model->rows[0].pop_back();
    s.model->rows[0].pop_back();
    s.table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);  // two went, one announced
    // 3 rows less the 1 announced leaves 2, but the model has 1, so the mismatch is counted and
    // the table reloads from the model, showing only row0.
    EXPECT_EQ(s.table->inconsistentUpdateCount(), 1);
    EXPECT_EQ(s.visibleTexts(), std::vector<std::string>{"row0"});
    s.table->deleteRowsAtIndexPaths({{0, 7}}, TableViewRowAnimation::Fade);  // no such row
    EXPECT_EQ(s.table->inconsistentUpdateCount(), 2);
    // The table still reads its one row from the model after the refused delete.
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 1);
}

TEST(TableUpdates, SectionsCanComeAndGo) {
    TableScene s;
    s.model->rows = {names(1, "a"), names(1, "b")};
    s.show();
    auto b = s.table->cellForRowAtIndexPath({1, 0});
    // The model loses section a and gains section c at the end; the batch below names old section
    // 0 and new section 1.
    s.model->rows.erase(s.model->rows.begin());
    s.model->rows.push_back(names(2, "c"));
    s.table->beginUpdates();
    s.table->deleteSections({0}, TableViewRowAnimation::Fade);
    s.table->insertSections({1}, TableViewRowAnimation::Fade);
    s.table->endUpdates();
    EXPECT_EQ(s.table->inconsistentUpdateCount(), 0);
    // Section b moved from index 1 to 0 and kept its cell.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0}), b);
    EXPECT_EQ(s.visibleTexts(), (std::vector<std::string>{"b0", "c0", "c1"}));
}

TEST(TableUpdates, ADataSourceThatReloadsWhileBuildingACellIsSafe) {
    class Reloading : public ListModel {
      public:
        bool reloaded = false;
        // The first time row 1 is built, the model drops its last row and reloads the table from
        // inside the data source call.
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
            if (!reloaded && p.row == 1) {
                reloaded = true;
                rows[0].pop_back();  // the model shrinks under the table
                t.reloadData();
            }
            // Row 3 no longer exists, so a request for it after the reload would throw from
            // rows.at.
            return ListModel::cellForRowAtIndexPath(t, p);
        }
    };
    TableScene s;
    auto model = std::make_shared<Reloading>();
    s.model = model;
    s.model->rows = {names(4)};
    s.show();
    // Only the three rows left after the shrink show, and each visible cell sits in the table.
    EXPECT_EQ(s.visibleTexts(), (std::vector<std::string>{"row0", "row1", "row2"}));
    for (auto& c : s.table->visibleCells()) EXPECT_EQ(c->superview(), s.table);
}

// --- selection -------------------------------------------------------------

TEST(TableSelection, UserSelectionGoesThroughTheDelegate) {
    TableScene s;
    s.model->rows = {names(5)};
    s.show();
    EXPECT_TRUE(s.table->selectRowFromUser({0, 1}));
    // One row is selected at a time: choosing row 3 deselects row 1 and tells the delegate.
    EXPECT_TRUE(s.table->selectRowFromUser({0, 3}));
    EXPECT_EQ(s.model->selected, (std::vector<IndexPath>{{0, 1}, {0, 3}}));
    EXPECT_EQ(s.model->deselected, std::vector<IndexPath>{(IndexPath{0, 1})});
    EXPECT_FALSE(s.table->cellForRowAtIndexPath({0, 1})->isSelected());
    EXPECT_TRUE(s.table->cellForRowAtIndexPath({0, 3})->isSelected());

    // willSelect now turns a tap on row 0 into a selection of row 4.
    s.model->redirect = IndexPath{0, 4};
    s.table->selectRowFromUser({0, 0});
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 4}));

    s.model->refuseSelection = true;
    // A refused selection returns false and leaves the current selection in place.
    EXPECT_FALSE(s.table->selectRowFromUser({0, 2}));
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    s.model->refuseSelection = false;

    s.table->setAllowsSelection(false);
    EXPECT_FALSE(s.table->selectRowFromUser({0, 2}));
    // With selection off every request is refused, including one for a row that does not exist.
    EXPECT_FALSE(s.table->selectRowFromUser({0, 99}));
    s.table->deselectRowAtIndexPath({0, 4}, true);
    EXPECT_FALSE(s.table->indexPathForSelectedRow().has_value());
}

TEST(TableSelection, ATapInTheWindowSelectsTheRowButTheAccessoryButtonTakesItsOwn) {
    TableScene s;
    s.model->rows = {names(5)};
    s.show();
    // y 98 lies in row 2, which spans 88 to 132.
    s.window->sendTap({100, 44 * 2 + 10});
    EXPECT_EQ(s.model->selected, std::vector<IndexPath>{(IndexPath{0, 2})});

    auto cell = s.table->cellForRowAtIndexPath({0, 4});
    auto button = cell->currentAccessoryView();
    ASSERT_NE(button, nullptr);
    // The button's rect in window coordinates; its centre is tapped next.
    Rect r = button->convertRectToView(button->bounds(), nullptr);
    s.window->sendTap({r.x() + r.width() / 2, r.y() + r.height() / 2});
    EXPECT_EQ(s.model->accessories, std::vector<IndexPath>{(IndexPath{0, 4})});
    EXPECT_EQ(s.model->selected.size(), 1u) << "the accessory tap does not select the row";
}

TEST(TableSelection, AccessoryViewReplacesTheAccessoryType) {
    auto cellPtr = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "x");
    TableViewCell& cell = *cellPtr;
    cell.setFrame(Rect(0, 0, 320, 44));
    // The disclosure indicator serves as the current accessory view until an accessory view is
    // set.
    cell.setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    auto indicator = cell.currentAccessoryView();
    ASSERT_NE(indicator, nullptr);
    auto sw = std::make_shared<Switch>();
    cell.setAccessoryView(sw);
    EXPECT_EQ(cell.currentAccessoryView(), sw);
    EXPECT_EQ(sw->superview().get(), &cell);
    // Setting the accessory view takes the indicator out of the cell and puts the switch in its
    // place.
    EXPECT_EQ(indicator->superview(), nullptr);
    // The switch ends 10 points in from the cell's 320-point right edge, and the content view ends
    // at or before the switch's left edge.
    EXPECT_EQ(sw->frameRight(), 310);
    EXPECT_LE(cell.contentView()->frameRight(), sw->frameX());
}

TEST(TableCells, StylesPlaceTheirLabels) {
    auto subtitlePtr = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "s");
    TableViewCell& subtitle = *subtitlePtr;
    subtitle.setFrame(Rect(0, 0, 320, 44));
    subtitle.textLabel()->setText("clip.mp4");
    subtitle.detailTextLabel()->setText("1.50 Mb");
    subtitle.setNeedsLayout();
    // The cell is marked as needing layout and then laid out, so the label frames read below are
    // current.
    subtitle.layoutIfNeeded();
    EXPECT_LT(subtitle.textLabel()->frameBottom(), subtitle.detailTextLabel()->frameBottom());
    EXPECT_EQ(subtitle.textLabel()->frameX(), subtitle.detailTextLabel()->frameX());

    auto plainPtr = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "d");
    TableViewCell& plain = *plainPtr;
    EXPECT_EQ(plain.detailTextLabel(), nullptr);
    plain.setFrame(Rect(0, 0, 320, 44));
    // A 30 by 30 image made from 30 * 30 * 4 = 3600 RGBA bytes.
    plain.imageView()->setImage(Image::fromRGBA(30, 30, std::vector<uint8_t>(30 * 30 * 4, 200)));
    plain.setNeedsLayout();
    plain.layoutIfNeeded();
    // The image sits 10 from the left and 7 from the top, the same as (44 - 30) / 2; the text
    // starts at 50, 10 past the image's right edge at 40.
    EXPECT_EQ(plain.imageView()->frame(), Rect(10, 7, 30, 30));
    EXPECT_EQ(plain.textLabel()->frameX(), 50);
}

// --- editing and swipe to delete -------------------------------------------

class EditingScreen : public TableViewController {
  public:
    // The model that the forwarded data source calls read, so tests change rows and editability
    // through it.
    std::shared_ptr<ListModel> model = std::make_shared<ListModel>();
    // Each editing state the controller was given, in order, recorded before the base class acts
    // on it.
    std::vector<bool> editingChanges;
    int numberOfSectionsInTableView(TableView& t) override { return model->numberOfSectionsInTableView(t); }
    int numberOfRowsInSection(TableView& t, int s) override { return model->numberOfRowsInSection(t, s); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
        return model->cellForRowAtIndexPath(t, p);
    }
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle st, const IndexPath& p) override {
        model->commitEditingStyle(t, st, p);
    }
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView& t, const IndexPath& p) override {
        return model->editingStyleForRowAtIndexPath(t, p);
    }
    // Replaces the model's "Remove", so the swipe tests expect "Delete".
    std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) override {
        return "Delete";
    }
    void setEditing(bool editing, bool animated) override {
        editingChanges.push_back(editing);
        TableViewController::setEditing(editing, animated);
    }
};

TEST(TableEditing, SwipeToDeleteCommitsThroughTheDataSource) {
    auto window = freshWindow();
    auto screen = std::make_shared<EditingScreen>();
    screen->model->rows = {names(4)};
    screen->model->notEditable = {{0, 0}};  // like a ".." row
    window->setRootViewController(screen);
    auto table = screen->tableView();

    EXPECT_FALSE(table->swipeToDeleteFromUser({0, 0})) << "a row without the delete style cannot be swiped";
    ASSERT_TRUE(table->swipeToDeleteFromUser({0, 2}));
    EXPECT_TRUE(screen->isEditing()) << "the controller hears the swipe as an editing change";
    EXPECT_EQ(table->swipedRow(), (IndexPath{0, 2}));
    auto cell = table->cellForRowAtIndexPath({0, 2});
    auto confirm = cell->deleteConfirmationButton();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->currentTitle(), "Delete");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->editingControl(), nullptr)
        << "other rows show no editing control";

    // Tapping the confirmation commits the delete through the model, which removes the row in a
    // batch; the swipe then ends and the controller hears editing turn off.
    EXPECT_TRUE(confirm->tap());
    EXPECT_EQ(screen->model->rows[0], (std::vector<std::string>{"row0", "row1", "row3"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_FALSE(table->swipedRow().has_value());
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(screen->editingChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(table->inconsistentUpdateCount(), 0);
}

TEST(TableEditing, ATapWhileTheConfirmationShowsOnlyHidesIt) {
    auto window = freshWindow();
    auto screen = std::make_shared<EditingScreen>();
    screen->model->rows = {names(4)};
    window->setRootViewController(screen);
    auto table = screen->tableView();
    ASSERT_TRUE(table->swipeToDeleteFromUser({0, 1}));
    // The tap is used up hiding the confirmation: it returns false and no row is selected.
    EXPECT_FALSE(table->selectRowFromUser({0, 3}));
    EXPECT_TRUE(screen->model->selected.empty());
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->deleteConfirmationButton(), nullptr);
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(screen->model->rows[0].size(), 4u);
}

TEST(TableEditing, ASwipeEndsForTheControllerWhenTheModelChangesUnderIt) {
    struct Case {
        const char* name;
        std::function<void(EditingScreen&, TableView&)> change;
        std::optional<IndexPath> swipedAfter;
    };
    // Removes a row from the model and then announces it in a lone delete, outside any batch.
    auto removeRow = [](int row) {
        return [row](EditingScreen& screen, TableView& table) {
            auto& rows = screen.model->rows[0];
            rows.erase(rows.begin() + row);
            table.deleteRowsAtIndexPaths({{0, row}}, TableViewRowAnimation::Automatic);
        };
    };
    std::vector<Case> cases = {
        {"reload", [](EditingScreen&, TableView& table) { table.reloadData(); }, std::nullopt},
        {"swiped row deleted", removeRow(2), std::nullopt},
        {"row above deleted", removeRow(0), IndexPath{0, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = freshWindow();
        auto screen = std::make_shared<EditingScreen>();
        screen->model->rows = {names(5)};
        window->setRootViewController(screen);
        auto table = screen->tableView();
        ASSERT_TRUE(table->swipeToDeleteFromUser({0, 2}));
        c.change(*screen, *table);
        EXPECT_EQ(table->swipedRow(), c.swipedAfter);
        if (c.swipedAfter) {
            EXPECT_TRUE(screen->isEditing());
            EXPECT_EQ(screen->editingChanges, (std::vector<bool>{true}));
            continue;
        }
        EXPECT_FALSE(screen->isEditing()) << "the Edit button must not stay on Done";
        EXPECT_FALSE(table->isEditing());
        EXPECT_EQ(screen->editingChanges, (std::vector<bool>{true, false}));
        EXPECT_TRUE(table->selectRowFromUser({0, 1})) << "taps select rows again";
        EXPECT_TRUE(table->swipeToDeleteFromUser({0, 3})) << "and another row can be swiped";
    }
}

TEST(TableEditing, EditingModeShowsControlsThatDeleteOrInsert) {
    TableScene s;
    s.model->rows = {names(3)};
    s.model->notEditable = {{0, 0}};
    s.model->insertStyle = {{0, 2}};
    s.show();
    // Editing mode is switched on directly on the table, with no controller involved.
    s.table->setEditing(true);
    auto c0 = s.table->cellForRowAtIndexPath({0, 0});
    auto c1 = s.table->cellForRowAtIndexPath({0, 1});
    auto c2 = s.table->cellForRowAtIndexPath({0, 2});
    // Row 0 refuses editing, so it gets no control.
    EXPECT_EQ(c0->editingControl(), nullptr);
    ASSERT_NE(c1->editingControl(), nullptr);
    // Cells with a control shift their content right by EditingIndent.
    EXPECT_EQ(c1->contentView()->frameX(), TableViewCell::EditingIndent);
    EXPECT_TRUE(c1->currentAccessoryView()->isHidden()) << "accessories hide while editing";

    // The insert control commits at once, and the model only records the commit, so the rows stay
    // as they were.
    EXPECT_TRUE(c2->editingControl()->tap());
    EXPECT_EQ(s.model->committedInserts, std::vector<IndexPath>{(IndexPath{0, 2})});

    // The delete control does not commit by itself; it shows the confirmation, titled "Remove" by
    // the model.
    EXPECT_TRUE(c1->editingControl()->tap());
    ASSERT_NE(c1->deleteConfirmationButton(), nullptr);
    EXPECT_EQ(c1->deleteConfirmationButton()->currentTitle(), "Remove");
    // Confirming deletes row 1 through the model's batch.
    EXPECT_TRUE(c1->deleteConfirmationButton()->tap());
    EXPECT_EQ(s.model->rows[0], (std::vector<std::string>{"row0", "row2"}));
    EXPECT_TRUE(s.table->isEditing()) << "editing mode stays on after a deletion";

    s.table->setEditing(false);
    for (auto& c : s.table->visibleCells()) EXPECT_EQ(c->editingControl(), nullptr);
    EXPECT_FALSE(s.table->selectRowFromUser({0, 0}) && s.table->isEditing());
}

TEST(TableEditing, AScreenComingBackClearsItsSelectedRow) {
    auto window = freshWindow();
    auto screen = std::make_shared<EditingScreen>();
    screen->model->rows = {names(4)};
    auto nav = std::make_shared<NavigationController>(screen);
    window->setRootViewController(nav);
    auto table = screen->tableView();
    ASSERT_TRUE(table->selectRowFromUser({0, 2}));
    nav->pushViewController(std::make_shared<ViewController>(), true);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2})) << "kept while the next screen shows";
    nav->popViewControllerAnimated(true);
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());

    // With clearing turned off, the selection survives a push and pop, here without animation.
    screen->setClearsSelectionOnViewWillAppear(false);
    ASSERT_TRUE(table->selectRowFromUser({0, 1}));
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
}

TEST(TableEditing, SelectionDuringEditingIsOffUnlessAllowed) {
    TableScene s;
    s.model->rows = {names(3)};
    s.show();
    s.table->setEditing(true);
    // Editing turns selection off by default, and allowsSelectionDuringEditing turns it back on.
    EXPECT_FALSE(s.table->selectRowFromUser({0, 1}));
    s.table->setAllowsSelectionDuringEditing(true);
    EXPECT_TRUE(s.table->selectRowFromUser({0, 1}));
}

}  // namespace
}  // namespace tdl
