// Scroll views: the offset is the bounds origin, reachable offsets, the
// delegate's calls for user drags and programmatic scrolls.
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tdl;

namespace {
// Records each delegate callback as a line, so a test can compare the whole sequence; a scroll
// line carries the y offset cut to an int.
struct Delegate : ScrollViewDelegate {
    std::vector<std::string> log;
    void scrollViewDidScroll(ScrollView& s) override {
        log.push_back("scroll " + std::to_string(int(s.contentOffset().y)));
    }
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willDrag"); }
    void scrollViewDidEndDragging(ScrollView&, bool) override { log.push_back("endDrag"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { log.push_back("endAnimation"); }
};
}  // namespace

TEST(ScrollViewOffset, OffsetMovesContentAndTellsTheDelegate) {
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
    auto d = std::make_shared<Delegate>();
    s->setDelegate(d);
    s->setContentSize({100, 500});
    auto child = std::make_shared<View>(Rect(0, 200, 100, 20));
    s->addSubview(child);
    s->setContentOffset({0, 150});
    EXPECT_EQ(s->bounds().origin, (Point{0, 150}));
    // The child sits at content y 200, so at offset 150 it appears 200 - 150 = 50 points down from
    // the scroll view's top.
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), (Point{0, 50}));
    s->setContentOffset({0, 150});  // unchanged: silent
    s->setContentOffset({0, 300}, true);
    // A programmatic change logs only its scroll, plus an end of animation when animated, and no
    // drag callbacks.
    EXPECT_EQ(d->log, (std::vector<std::string>{"scroll 150", "scroll 300", "endAnimation"}));
}

TEST(ScrollViewOffset, ReachableRangeIncludesInsetsAndDragsClampWithoutBounce) {
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
    s->setContentSize({100, 500});
    s->setContentInset({10, 0, 20, 0});
    EXPECT_EQ(s->minimumContentOffset(), (Point{0, -10}));
    // 500 of content plus 20 of bottom inset, less the 100-point view, gives 420; the top inset
    // allows 10 above zero.
    EXPECT_EQ(s->maximumContentOffset(), (Point{0, 420}));
    auto d = std::make_shared<Delegate>();
    s->setDelegate(d);
    s->setBounces(false);
    s->dragFromUser({0, 9999});
    EXPECT_EQ(s->contentOffset(), (Point{0, 420}));
    // One drag yields one begin, one scroll at the clamped offset and one end, in that order.
    EXPECT_EQ(d->log, (std::vector<std::string>{"willDrag", "scroll 420", "endDrag"}));
    s->setScrollEnabled(false);
    s->dragFromUser({0, 0});
    EXPECT_EQ(s->contentOffset(), (Point{0, 420}));
    // Content smaller than the view: nothing to scroll.
    s->setContentSize({50, 50});
    s->setContentInset({});
    // The maximum never falls below zero when the content is smaller than the view.
    EXPECT_EQ(s->maximumContentOffset(), (Point{0, 0}));
}

TEST(ScrollViewOffset, ScrollRectToVisibleMovesTheLeastNeeded) {
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
    s->setContentSize({100, 1000});
    s->scrollRectToVisible(Rect(0, 450, 100, 20), false);
    // The rect spans 450 to 470, so the least move puts its bottom at the view's bottom: 470 - 100
    // = 370.
    EXPECT_EQ(s->contentOffset(), (Point{0, 370}));        // bottom edge aligned
    s->scrollRectToVisible(Rect(0, 400, 100, 20), false);  // already visible
    EXPECT_EQ(s->contentOffset(), (Point{0, 370}));
    // This rect lies above the visible 370 to 470, so its top edge is aligned instead, at 10.
    s->scrollRectToVisible(Rect(0, 10, 100, 20), false);
    EXPECT_EQ(s->contentOffset(), (Point{0, 10}));
    s->scrollRectToVisible(Rect(0, 5000, 100, 20), false);  // beyond the content: clamped
    // The furthest offset is 1000 - 100 = 900.
    EXPECT_EQ(s->contentOffset(), (Point{0, 900}));
    s->flashScrollIndicators();
    EXPECT_EQ(s->scrollIndicatorFlashCount(), 1);
}
