// Drags across scroll views and tables, fed as the mirror feeds them: the
// decision between scrolling and a sideways swipe, and the wheel.
#include <gtest/gtest.h>

#include "platform/ui/ScrollDragRecognizer.h"
#include "platform/ui/TableView.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace tdl {
namespace {

using test::freshWindow;

// Serves as both data source and delegate for the drag table. Every row may be edited and a commit
// does nothing, so a swipe never removes a row, and only willEdit shows that the table started
// one.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    int count = 30;
    // Rows the table announced editing for, in call order; a case that swipes expects exactly one
    // entry here.
    std::vector<IndexPath> willEdit;
    int numberOfRowsInSection(TableView&, int) override { return count; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
        auto cell = t.dequeueReusableCell("Row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
        cell->textLabel()->setText("row" + std::to_string(p.row));
        return cell;
    }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
    void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) override {}
    void willBeginEditingRowAtIndexPath(TableView&, const IndexPath& p) override { willEdit.push_back(p); }
};

struct Stroke {
    const char* name;
    Point from, to;
    // Applied to the fresh table before the stroke; the swipe decision is expected whether this is
    // on or off.
    bool scrollEnabled;
    Point offsetAfter;                   // content offset once the pointer lifts
    std::optional<IndexPath> swipedRow;  // row offered for deletion
};

// A table of 30 rows of 44 points (1320 high) filling a 320 x 480 window.
class TableDrags : public ::testing::Test {
  protected:
    // Builds a new window, model and table on every call, and the case loop calls it once per
    // case, so each stroke starts at offset 0 with an empty willEdit and no swiped row.
    void SetUp() override {
        window = freshWindow();
        rows = std::make_shared<Rows>();
        table = std::make_shared<TableView>(Rect(0, 0, 320, 480), TableViewStyle::Plain);
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        table->reloadData();
    }
    // Down at from, three moves along the way, up at to.
    void drag(Point from, Point to) {
        // The recognizer sees only the points passed here. For a stroke from (160, 300) to (160,
        // 100) the moves land at y 250, 200 and 100 before the pointer lifts at 100.
        auto r = table->dragRecognizer();
        r->pointerDown(from);
        for (double f : {0.25, 0.5, 1.0})
            r->pointerMoved({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        r->pointerUp(to);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableDrags, StrokesScrollOrSwipeByTheirDirectionAndLength) {
    // With 1320 points of content in a 480-point view the furthest offset is 840, so the
    // 2470-point stroke stops there and a downward stroke at the top stays at 0. Of the sideways
    // strokes, 100 across with 4 of drift swipes, 25 across is too short, 50 across with 30 up
    // scrolls by 30, and 2 across with 3 up stays inside the slop. The swiped row is the one under
    // the start: y 100 falls in row 2 (88 to 132), and y 30 in row 0.
    const Stroke cases[] = {
        {"up scrolls down the content", {160, 300}, {160, 100}, true, {0, 200}, std::nullopt},
        {"past the end stops at the last row", {160, 470}, {160, -2000}, true, {0, 840}, std::nullopt},
        {"down at the top stays", {160, 100}, {160, 300}, true, {0, 0}, std::nullopt},
        {"sideways swipe offers the row", {250, 100}, {150, 104}, true, {0, 0}, IndexPath{0, 2}},
        {"either direction", {100, 30}, {200, 30}, true, {0, 0}, IndexPath{0, 0}},
        {"too short to swipe", {200, 100}, {175, 100}, true, {0, 0}, std::nullopt},
        {"too steep to swipe scrolls", {250, 300}, {200, 270}, true, {0, 30}, std::nullopt},
        {"within the slop nothing", {160, 300}, {162, 297}, true, {0, 0}, std::nullopt},
        {"scrolling off: no scroll", {160, 300}, {160, 100}, false, {0, 0}, std::nullopt},
        {"scrolling off: the swipe still works", {250, 100}, {150, 100}, false, {0, 0}, IndexPath{0, 2}},
    };
    for (const auto& c : cases) {
        SetUp();
        // Set after SetUp so the setting lands on this case's table rather than on the one it
        // replaced.
        table->setScrollEnabled(c.scrollEnabled);
        drag(c.from, c.to);
        EXPECT_EQ(table->contentOffset(), c.offsetAfter) << c.name;
        EXPECT_EQ(table->swipedRow(), c.swipedRow) << c.name;
        if (c.swipedRow) {
            // Exactly one entry: the delegate heard of the swipe once, for the same row the table
            // reports.
            EXPECT_EQ(rows->willEdit, std::vector<IndexPath>{*c.swipedRow}) << c.name;
            auto cell = table->cellForRowAtIndexPath(*c.swipedRow);
            EXPECT_NE(cell->deleteConfirmationButton(), nullptr) << c.name;
        }
    }
}

TEST_F(TableDrags, TheSwipedRowIsTheOneUnderTheStartOfTheStrokeAfterScrolling) {
    // 300 points upward is within the 840-point limit, so the offset lands at exactly 300 and the
    // next stroke's start maps into content without clamping.
    drag({160, 400}, {160, 100});
    ASSERT_EQ(table->contentOffset(), (Point{0, 300}));
    // Window y 50 is content y 350: row 7.
    drag({250, 50}, {150, 50});
    EXPECT_EQ(table->swipedRow(), (IndexPath{0, 7}));
}

TEST_F(TableDrags, ACancelledDragStaysWhereItGotAndIgnoresLaterMoves) {
    auto r = table->dragRecognizer();
    r->pointerDown({160, 300});
    r->pointerMoved({160, 250});
    // The kind is settled by the first move past the slop, here 50 points down, well before the
    // pointer lifts.
    EXPECT_EQ(r->kind(), ScrollDragRecognizer::Kind::Scroll);
    r->pointerMoved({160, 200});
    // Cancelling keeps the 100 points already scrolled instead of returning to 0.
    r->pointerCancelled();
    EXPECT_EQ(table->contentOffset(), (Point{0, 100}));
    // After a cancel, later moves and the lift of the same stroke change neither the offset nor
    // the swipe.
    r->pointerMoved({160, 0});
    r->pointerUp({160, 0});
    EXPECT_EQ(table->contentOffset(), (Point{0, 100}));
    EXPECT_FALSE(table->swipedRow().has_value());
}

// 1000 points of content over 320 leaves 680 points of sideways room, so the stroke from x 300 to
// x 100 scrolls to x 200, where the table strokes above, with no sideways room, offered a swipe.
TEST(ScrollDrag, SidewaysOverWideContentScrollsInsteadOfSwiping) {
    auto window = freshWindow();
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    s->setContentSize({1000, 480});
    window->addSubview(s);
    auto r = s->dragRecognizer();
    r->pointerDown({300, 100});
    r->pointerMoved({200, 100});
    r->pointerUp({100, 100});
    EXPECT_EQ(s->contentOffset(), (Point{200, 0}));
    EXPECT_EQ(r->kind(), ScrollDragRecognizer::Kind::Scroll);
}

TEST(ScrollDrag, AScrollViewGoneMidDragIsLeftAlone) {
    auto window = freshWindow();
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    s->setContentSize({320, 2000});
    window->addSubview(s);
    auto r = s->dragRecognizer();
    r->pointerDown({160, 300});
    // With the view removed and the test's last reference dropped, view() reports null, so the
    // recognizer does not keep the scroll view alive.
    s->removeFromSuperview();
    s.reset();
    EXPECT_EQ(r->view(), nullptr);
    r->pointerMoved({160, 100});
    r->pointerUp({160, 100});
    // Moves that arrive with no view decide nothing, so the kind stays Undecided.
    EXPECT_EQ(r->kind(), ScrollDragRecognizer::Kind::Undecided);
}

// The view is 100 high over 200 of content, so the reachable range is 0 to 100; the arguments are
// sideways notches, then vertical notches.
TEST(ScrollWheel, NotchesMoveFortyPointsWithinTheReachableRange) {
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
    s->setContentSize({100, 200});
    EXPECT_TRUE(s->scrollByWheelFromUser(0, 1));
    EXPECT_EQ(s->contentOffset(), (Point{0, 40}));
    // Five notches ask for 40 + 200 = 240, which is clamped to the 100 limit, and the call still
    // reports true because the offset moved.
    EXPECT_TRUE(s->scrollByWheelFromUser(0, 5));
    EXPECT_EQ(s->contentOffset(), (Point{0, 100}));
    EXPECT_FALSE(s->scrollByWheelFromUser(0, 1)) << "at the end: an outer scroll view may take it";
    EXPECT_FALSE(s->scrollByWheelFromUser(1, 0)) << "no room sideways";
    s->setScrollEnabled(false);
    EXPECT_FALSE(s->scrollByWheelFromUser(0, -1));
    EXPECT_EQ(s->contentOffset(), (Point{0, 100}));
}

}  // namespace
}  // namespace tdl
