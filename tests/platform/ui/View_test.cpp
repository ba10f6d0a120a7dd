// View tree behaviour: frame accessors, autoresizing, tags, z-order, hit
// testing, coordinate conversion, hooks and the change observer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using namespace tdl;

namespace {
// Each view is built with its frame and a tag, so tests can name views by tag; 0 is the default,
// and the hit-test table also uses 0 to mean no view was hit.
std::shared_ptr<View> makeView(Rect r, int tag = 0) {
    auto v = std::make_shared<View>(r);
    v->setTag(tag);
    return v;
}

// Reads the subviews from back (index 0) to front as their tags, so z-order checks compare plain
// int vectors.
std::vector<int> tagsOf(const View& v) {
    std::vector<int> tags;
    for (auto& s : v.subviews()) tags.push_back(s->tag());
    return tags;
}
}  // namespace

// --- frame accessors ---

struct AccessorCase {
    const char* name;
    // Captureless lambdas convert to this function pointer, which lets the case table stay a const
    // array.
    void (*apply)(View&);
    Rect expected;
};

TEST(ViewFrame, SettersReplaceOnlyTheirPart) {
    // The right and bottom setters keep the size and move the origin: right 300 minus width 30
    // gives x 270, and bottom 100 minus height 40 gives y 60.
    const AccessorCase cases[] = {
        {"x", [](View& v) { v.setFrameX(5); }, Rect(5, 20, 30, 40)},
        {"y", [](View& v) { v.setFrameY(7); }, Rect(10, 7, 30, 40)},
        {"width", [](View& v) { v.setFrameWidth(99); }, Rect(10, 20, 99, 40)},
        {"height", [](View& v) { v.setFrameHeight(1); }, Rect(10, 20, 30, 1)},
        {"origin",
         [](View& v) {
             v.setFrameOrigin({-3, 4});
         },
         Rect(-3, 4, 30, 40)},
        {"size",
         [](View& v) {
             v.setFrameSize({8, 9});
         },
         Rect(10, 20, 8, 9)},
        {"right moves", [](View& v) { v.setFrameRight(300); }, Rect(270, 20, 30, 40)},
        {"bottom moves", [](View& v) { v.setFrameBottom(100); }, Rect(10, 60, 30, 40)},
    };
    for (const auto& c : cases) {
        // A fresh view per case keeps one setter's effect from leaking into the next case.
        auto v = makeView(Rect(10, 20, 30, 40));
        c.apply(*v);
        EXPECT_EQ(v->frame(), c.expected) << c.name;
        // Only the bounds size is compared, because the bounds origin can be scrolled
        // independently of the frame.
        EXPECT_EQ(v->bounds().size, c.expected.size) << c.name;
    }
}

TEST(ViewFrame, ReadersGiveEdges) {
    auto v = makeView(Rect(10, 20, 30, 40));
    // Right is x plus width (10 + 30 = 40) and bottom is y plus height (20 + 40 = 60).
    EXPECT_EQ(v->frameRight(), 40);
    EXPECT_EQ(v->frameBottom(), 60);
    EXPECT_EQ(v->frameOrigin(), (Point{10, 20}));
    EXPECT_EQ(v->frameSize(), (Size{30, 40}));
    auto wide = makeView(Rect(0, 0, 100, 10));
    // Width stays 100, so moving the right edge to 300 puts x at 300 - 100 = 200.
    wide->setFrameRight(300);
    EXPECT_EQ(wide->frameX(), 200);
    EXPECT_EQ(wide->frameWidth(), 100);
}

// --- autoresizing ---

struct ResizeCase {
    const char* name;
    unsigned mask;
    Rect expected;  // child (10, 20, 100, 50) in a 200 x 100 parent grown to 300 x 160
};

// The parent grows by 100 in width and 60 in height, and flexible parts share that growth. For
// example, a flexible width gives 100 + 100 = 200, and a flexible left margin gives x = 10 + 100 =
// 110. With only the right margin flexible, the margin takes all the growth and the frame stays
// the same. In the width-and-right-margin case, width gets 100 * 100 / 190 ≈ 52.6 of the 100.
TEST(ViewAutoresizing, SubviewsFollowTheirMask) {
    using A = Autoresizing;
    const ResizeCase cases[] = {
        {"none", A::None, Rect(10, 20, 100, 50)},
        {"flexible width", A::FlexibleWidth, Rect(10, 20, 200, 50)},
        {"flexible height", A::FlexibleHeight, Rect(10, 20, 100, 110)},
        {"flexible size", A::FlexibleSize, Rect(10, 20, 200, 110)},
        {"flexible left margin", A::FlexibleLeftMargin, Rect(110, 20, 100, 50)},
        {"flexible top margin", A::FlexibleTopMargin, Rect(10, 80, 100, 50)},
        {"flexible right margin only", A::FlexibleRightMargin, Rect(10, 20, 100, 50)},
        // Left margin 10 and right margin 90 share 100 in proportion.
        {"left and right margins", A::FlexibleLeftMargin | A::FlexibleRightMargin, Rect(20, 20, 100, 50)},
        // Top 20 and bottom 30 share 60: top gets 24.
        {"top and bottom margins", A::FlexibleTopMargin | A::FlexibleBottomMargin, Rect(10, 44, 100, 50)},
        // Width 100 and right margin 90 share 100.
        {"width and right margin", A::FlexibleWidth | A::FlexibleRightMargin,
         Rect(10, 20, 100 + 100.0 * 100 / 190, 50)},
    };
    for (const auto& c : cases) {
        auto parent = makeView(Rect(0, 0, 200, 100));
        auto child = makeView(Rect(10, 20, 100, 50));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect(0, 0, 300, 160));
        // NEAR rather than EQ, because the proportional case yields a non-integer width.
        EXPECT_NEAR(child->frameX(), c.expected.x(), 1e-9) << c.name;
        EXPECT_NEAR(child->frameY(), c.expected.y(), 1e-9) << c.name;
        EXPECT_NEAR(child->frameWidth(), c.expected.width(), 1e-9) << c.name;
        EXPECT_NEAR(child->frameHeight(), c.expected.height(), 1e-9) << c.name;
    }
}

// Growing to 300 widens the child by 200, and the grandchild follows from 50 to 250. Shrinking to
// 0 takes 300 off the child (giving 0). The same 300 would leave the grandchild at 250 - 300 =
// -50, so only a lower bound of 0 is asserted.
TEST(ViewAutoresizing, ShrinkingNeverGivesNegativeSizeAndNestsDown) {
    auto parent = makeView(Rect(0, 0, 100, 100));
    auto child = makeView(Rect(0, 0, 100, 100));
    child->setAutoresizingMask(Autoresizing::FlexibleSize);
    auto grandchild = makeView(Rect(0, 0, 50, 50));
    grandchild->setAutoresizingMask(Autoresizing::FlexibleWidth);
    parent->addSubview(child);
    child->addSubview(grandchild);
    parent->setFrameWidth(300);
    EXPECT_EQ(child->frameWidth(), 300);
    EXPECT_EQ(grandchild->frameWidth(), 250);
    parent->setFrameWidth(0);
    EXPECT_EQ(child->frameWidth(), 0);
    EXPECT_GE(grandchild->frameWidth(), 0);
}

TEST(ViewAutoresizing, OffWhenSuperviewDoesNotAutoresize) {
    auto parent = makeView(Rect(0, 0, 100, 100));
    // With this off, the child's FlexibleSize mask is ignored when the parent grows to 300 x 300.
    parent->setAutoresizesSubviews(false);
    auto child = makeView(Rect(0, 0, 100, 100));
    child->setAutoresizingMask(Autoresizing::FlexibleSize);
    parent->addSubview(child);
    parent->setFrameSize({300, 300});
    EXPECT_EQ(child->frameSize(), (Size{100, 100}));
    // A move without resizing changes nothing below either.
    parent->setAutoresizesSubviews(true);
    // Only the origin changes here, so the size delta is zero and the flexible child keeps 100 x
    // 100.
    parent->setFrameOrigin({50, 50});
    EXPECT_EQ(child->frameSize(), (Size{100, 100}));
}

// --- tags and z-order ---

TEST(ViewTags, SelfFirstThenDepthFirstInOrder) {
    // The tree is root(1) with subviews a(2) and b(5), and a has subview a1(5). That puts two
    // views with tag 5 at different depths.
    auto root = makeView(Rect(), 1);
    auto a = makeView(Rect(), 2);
    auto a1 = makeView(Rect(), 5);
    auto b = makeView(Rect(), 5);
    root->addSubview(a);
    a->addSubview(a1);
    root->addSubview(b);
    EXPECT_EQ(root->viewWithTag(1), root);
    // The nested match under the first subview wins over the later sibling.
    EXPECT_EQ(root->viewWithTag(5), a1);
    // The search includes the receiver itself, so b finds itself.
    EXPECT_EQ(b->viewWithTag(5), b);
    EXPECT_EQ(root->viewWithTag(42), nullptr);
    // A view whose own tag matches is found even when a subview has it too.
    a->setTag(5);
    EXPECT_EQ(root->viewWithTag(5), a);
}

TEST(ViewOrder, InsertMoveAndRemove) {
    auto root = makeView(Rect());
    auto v1 = makeView(Rect(), 1), v2 = makeView(Rect(), 2), v3 = makeView(Rect(), 3),
         v4 = makeView(Rect(), 4);
    root->addSubview(v1);
    root->addSubview(v2);
    root->addSubview(v3);
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{1, 2, 3}));
    // Bringing to front moves the view to the end of the array, and sending to back moves it to
    // index 0.
    root->bringSubviewToFront(v1);
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{2, 3, 1}));
    root->sendSubviewToBack(v1);
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{1, 2, 3}));
    root->insertSubviewBelow(v4, v2);
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{1, 4, 2, 3}));
    // v1 is taken out of index 0 first, giving [2, 4, 3], wait: the list before this call is [1,
    // 4, 2, 3]. Taking v1 out gives [4, 2, 3], and it is then placed after v3.
    root->insertSubviewAbove(v1, v3);  // already a subview: moves
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{4, 2, 3, 1}));
    // v3 is removed, giving [4, 2, 1], then reinserted at index 0.
    root->insertSubview(v3, 0);
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{3, 4, 2, 1}));
    // An index past the end clamps to the top. v2 leaves [3, 4, 2, 1] to give [3, 4, 1], then is
    // appended.
    root->insertSubview(v2, 99);  // past the end: on top
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{3, 4, 1, 2}));
    v4->removeFromSuperview();
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(v4->superview(), nullptr);
    v4->removeFromSuperview();  // no superview: nothing happens
    // Swaps indices 0 and 2 of [3, 1, 2] to give [2, 1, 3].
    root->exchangeSubviews(0, 2);
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{2, 1, 3}));
}

TEST(ViewOrder, AddingToAnotherSuperviewMovesAndCyclesAreRefused) {
    auto a = makeView(Rect()), b = makeView(Rect()), child = makeView(Rect());
    a->addSubview(child);
    // Adding a view that already has a superview detaches it from that superview first, which
    // leaves a empty.
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(child->superview(), b);
    // Adding an ancestor as a subview would form a cycle, so the call leaves both trees unchanged.
    child->addSubview(b);  // b is child's ancestor
    EXPECT_TRUE(child->subviews().empty());
    b->addSubview(b);
    // Adding a view to itself is refused the same way, so b keeps only child.
    EXPECT_EQ(b->subviews().size(), 1u);
}

TEST(ViewOrder, RemovedViewSurvivesWhileHeldAndSuperviewDeathDetaches) {
    auto child = makeView(Rect(), 7);
    {
        auto parent = makeView(Rect());
        parent->addSubview(child);
        EXPECT_EQ(child->superview(), parent);
    }
    // The test expects the parent to be freed at the end of the block, so the child's link to its
    // superview does not keep the parent alive. The test also checks that the link is cleared
    // rather than left dangling.
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(child->superviewPointer(), nullptr);
    EXPECT_EQ(child->window(), nullptr);
}

// --- hit testing ---

TEST(ViewHitTest, FrontmostVisibleInteractiveViewWins) {
    // In root coordinates, back covers 0..200, front covers 100..300, and inner (front-local
    // 10,10) covers 110..130. So (150,150) lies in both back and front, while (115,115) lies in
    // all three.
    auto root = makeView(Rect(0, 0, 320, 480), 1);
    auto back = makeView(Rect(0, 0, 200, 200), 2);
    auto front = makeView(Rect(100, 100, 200, 200), 3);
    auto inner = makeView(Rect(10, 10, 20, 20), 4);
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inner);

    struct Case {
        const char* name;
        std::function<void()> setup;
        Point p;
        // Every view in this test has a nonzero tag, so 0 can only mean that hitTest returned
        // null.
        int expectedTag;  // 0 = nothing
    };
    const Case cases[] = {
        {"overlap goes to the front view", [] {}, {150, 150}, 3},
        {"only the back view", [] {}, {50, 50}, 2},
        {"nested view in window coordinates", [] {}, {115, 115}, 4},
        {"outside every subview", [] {}, {310, 470}, 1},
        {"outside the root", [] {}, {400, 10}, 0},
        {"hidden front lets the back through", [&] { front->setHidden(true); }, {150, 150}, 2},
        {"nearly transparent is skipped", [&] { front->setAlpha(0.005); }, {150, 150}, 2},
        {"alpha 0.01 still takes touches", [&] { front->setAlpha(0.01); }, {150, 150}, 3},
        {"no interaction skips the subtree", [&] { front->setUserInteractionEnabled(false); }, {115, 115}, 2},
        {"no interaction and nothing behind",
         [&] { front->setUserInteractionEnabled(false); },
         {250, 250},
         1},
        {"subview outside its superview is not hit",
         [&] { inner->setFrame(Rect(190, 190, 40, 40)); },
         {310, 310},
         1},
    };
    // The setups mutate shared views, so each case starts by restoring front and inner to their
    // defaults.
    for (const auto& c : cases) {
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        inner->setFrame(Rect(10, 10, 20, 20));
        c.setup();
        // Each case's comment gives its own reason. For the last one, inner is moved to root
        // 290..330, so (310,310) is inside inner's frame but outside front (100..300). The root
        // takes the hit because inner is outside its superview. The alpha cases pin the cutoff
        // between 0.005 (skipped) and 0.01 (hit).
        auto hit = root->hitTest(c.p);
        EXPECT_EQ(hit ? hit->tag() : 0, c.expectedTag) << c.name;
    }
}

TEST(ViewHitTest, ScrolledBoundsShiftSubviews) {
    auto root = makeView(Rect(0, 0, 100, 100), 1);
    auto content = makeView(Rect(0, 150, 100, 50), 2);
    root->addSubview(content);
    // Content spans y 150..200 while the root is only 100 tall, so (50,10) lands on the root.
    EXPECT_EQ(root->hitTest({50, 10})->tag(), 1);
    root->setBounds(Rect(0, 120, 100, 100));  // scrolled down by 120
    // hitTest takes the root's own (scrolled) coordinates.
    auto hit = root->hitTest({50, 160});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->tag(), 2);
    // After scrolling, the root shows y 120..220, so y 10 is outside it and nothing is hit.
    EXPECT_EQ(root->hitTest({50, 10}), nullptr);
}

// --- coordinates ---

TEST(ViewCoordinates, ConvertBetweenViewsAndWindow) {
    // The window sits at the origin, so nullptr and window.get() give the same numbers here.
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto a = makeView(Rect(10, 20, 200, 200));
    auto b = makeView(Rect(5, 5, 50, 50));
    auto c = makeView(Rect(100, 0, 50, 50));
    window->addSubview(a);
    a->addSubview(b);
    a->addSubview(c);
    // b's (1,2) becomes (6,7) in a after adding b's origin (5,5), then (16,27) after adding a's
    // origin (10,20).
    EXPECT_EQ(b->convertPointToView({1, 2}, nullptr), (Point{16, 27}));
    EXPECT_EQ(b->convertPointFromView({16, 27}, nullptr), (Point{1, 2}));
    // b's origin is (5,5) in a. Subtracting c's origin (100,0) gives (-95,5).
    EXPECT_EQ(b->convertPointToView({0, 0}, c.get()), (Point{-95, 5}));
    EXPECT_EQ(c->convertPointFromView({0, 0}, b.get()), (Point{-95, 5}));
    EXPECT_EQ(b->convertRectToView(Rect(0, 0, 50, 50), window.get()), Rect(15, 25, 50, 50));
    EXPECT_EQ(window->convertRectFromView(Rect(0, 0, 50, 50), b.get()), Rect(15, 25, 50, 50));
    // Scrolling a superview moves what it shows.
    a->setBounds(Rect(0, 100, 200, 200));
    // a's bounds origin (0,100) is subtracted on the way up: (5,5) becomes (5,-95) in a, then
    // (15,-75) in the window.
    EXPECT_EQ(b->convertPointToView({0, 0}, nullptr), (Point{15, -75}));
}

// --- hooks ---

namespace {
struct HookView : View {
    using View::View;
    // Every hook dereferences this pointer, so it must be set before the view is added anywhere.
    std::vector<std::string>* log = nullptr;
    void willMoveToSuperview(View* s) override {
        log->push_back(s ? "willMoveToSuperview" : "willMoveToNil");
    }
    void didMoveToSuperview() override { log->push_back("didMoveToSuperview"); }
    void willMoveToWindow(Window* w) override { log->push_back(w ? "willMoveToWindow" : "willLeaveWindow"); }
    void didMoveToWindow() override { log->push_back("didMoveToWindow"); }
    void layoutSubviews() override { log->push_back("layoutSubviews"); }
};
}  // namespace

TEST(ViewHooks, MovingInAndOutOfAWindow) {
    std::vector<std::string> log;
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto holder = makeView(Rect());
    auto v = std::make_shared<HookView>(Rect(0, 0, 10, 10));
    v->log = &log;
    holder->addSubview(v);
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview", "didMoveToSuperview"}));
    log.clear();
    // v itself does not move, but gaining a window reaches the holder's subviews too, so v's
    // window hooks fire.
    window->addSubview(holder);  // the window arrives from above
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToWindow", "didMoveToWindow"}));
    EXPECT_EQ(v->window(), window.get());
    log.clear();
    v->removeFromSuperview();
    // On removal, both "will" hooks run before either "did" hook.
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToNil", "willLeaveWindow", "didMoveToSuperview",
                                             "didMoveToWindow"}));
    EXPECT_EQ(v->window(), nullptr);
}

TEST(ViewLayout, NeedsLayoutRunsOnceOnTheLoopOrAtOnce) {
    std::vector<std::string> log;
    auto v = std::make_shared<HookView>(Rect(0, 0, 10, 10));
    v->log = &log;
    // Neither call lays out synchronously; both only mark the view as needing layout.
    v->setNeedsLayout();
    v->setFrameSize({20, 20});  // also asks for layout
    EXPECT_TRUE(log.empty());
    v->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"layoutSubviews"}));
    // The first layoutIfNeeded clears the pending flag, so this second call runs nothing.
    v->layoutIfNeeded();
    EXPECT_EQ(log.size(), 1u);
    v->setFrameSize({30, 30});
    // A size change left pending is carried out by the run loop; the 5.0 is runUntil's timeout.
    EXPECT_TRUE(RunLoop::runUntil([&] { return log.size() == 2; }, 5.0));
    v->setFrameOrigin({5, 5});  // a move needs no layout
    // The loop gets a short turn here to show that the move scheduled nothing.
    RunLoop::runFor(0.05);
    EXPECT_EQ(log.size(), 2u);
}

// --- observer ---

namespace {
struct Recorder : ViewObserver {
    std::vector<std::pair<View*, ViewChange>> changes;
    std::vector<View*> destroyed;
    void notifyChanged(View& v, ViewChange what) override { changes.emplace_back(&v, what); }
    void viewDestroyed(View* v) override { destroyed.push_back(v); }
    // A linear scan for an exact (view, change) pair.
    bool saw(View* v, ViewChange what) const {
        for (auto& c : changes)
            if (c.first == v && c.second == what) return true;
        return false;
    }
};
}  // namespace

TEST(ViewObserverHook, VisibleChangesAndDestructionAreReported) {
    Recorder rec;
    // The observer is set globally; it is reset to nullptr at the end so later tests never report
    // into this stack object.
    setViewObserver(&rec);
    auto parent = makeView(Rect(0, 0, 100, 100));
    View* raw = nullptr;
    {
        auto v = makeView(Rect(0, 0, 10, 10));
        raw = v.get();
        struct Step {
            const char* name;
            std::function<void()> change;
            View* who;
            ViewChange what;
        };
        // Adding and removing are reported against the parent, whose subview list changes, not
        // against v.
        const Step steps[] = {
            {"frame", [&] { v->setFrameX(3); }, raw, ViewChange::Frame},
            {"alpha", [&] { v->setAlpha(0.5); }, raw, ViewChange::Alpha},
            {"hidden", [&] { v->setHidden(true); }, raw, ViewChange::Hidden},
            {"background", [&] { v->setBackgroundColor(Color::red()); }, raw, ViewChange::Background},
            {"corner", [&] { v->setCornerRadius(4); }, raw, ViewChange::Layer},
            {"interaction", [&] { v->setUserInteractionEnabled(false); }, raw, ViewChange::Interaction},
            {"added", [&] { parent->addSubview(v); }, parent.get(), ViewChange::Subviews},
            {"removed", [&] { v->removeFromSuperview(); }, parent.get(), ViewChange::Subviews},
        };
        for (const auto& s : steps) {
            rec.changes.clear();
            s.change();
            EXPECT_TRUE(rec.saw(s.who, s.what)) << s.name;
        }
        rec.changes.clear();
        // The alpha is already 0.5 from the earlier step, so no change is reported.
        v->setAlpha(0.5);  // unchanged value: silent
        EXPECT_TRUE(rec.changes.empty());
    }
    // Once v was removed, the local shared_ptr was its last owner, so leaving the block destroys
    // it. raw is only compared here, never dereferenced.
    EXPECT_EQ(rec.destroyed, (std::vector<View*>{raw}));
    setViewObserver(nullptr);
}
