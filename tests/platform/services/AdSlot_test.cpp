// Ad slots: loading from the slot address, failures, pause and resume, and the
// modal page of a tapped ad.
#include "platform/services/AdSlot.h"

#include <gtest/gtest.h>

#include "platform/services/WebPageController.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/platform/services/ServicesTestSupport.h"

namespace tdl::testing {
namespace {

// Records each callback as a word in calls, in arrival order, so tests compare the whole sequence.
// presenter is what the slot gets when it asks where to present a modal page; it stays null unless
// a test sets it.
struct SlotDelegate : AdSlotDelegate {
    std::vector<std::string> calls;
    std::shared_ptr<ViewController> presenter;
    void adSlotDidReceiveAd(AdSlot&) override { calls.push_back("received"); }
    void adSlotDidFailToReceiveAd(AdSlot&, const std::string&) override { calls.push_back("failed"); }
    void adSlotWillPresentModal(AdSlot&) override { calls.push_back("will present"); }
    void adSlotDidDismissModal(AdSlot&) override { calls.push_back("dismissed"); }
    std::shared_ptr<ViewController> viewControllerForPresentingModal(AdSlot&) override { return presenter; }
};

// Every slot is served by one loopback route. The route reads status, body and hold when a request
// arrives, so a test sets them before load to choose the answer.
class AdSlots : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        delegate = std::make_shared<SlotDelegate>();
        server.get("/slot", [this](const httplib::Request&, httplib::Response& res) {
            // With hold set, the handler waits until the test calls release, so the test can act
            // while the request is in flight.
            if (hold) server.waitForRelease();
            res.status = status;
            res.set_content(body, "text/html");
        });
    }
    // Each slot is added under the root view. The destruction tests remove it from there before
    // dropping it.
    std::shared_ptr<AdSlot> makeSlot(const std::string& address) {
        auto slot = std::make_shared<AdSlot>(delegate, address, Rect(0, 0, 320, 50));
        root->view()->addSubview(slot);
        return slot;
    }
    // Returns false if fewer than n callbacks have arrived when the limit of 20 runs out.
    bool waitForCalls(size_t n) {
        return RunLoop::runUntil([&] { return delegate->calls.size() >= n; }, 20);
    }
    LoopbackServer server;
    std::shared_ptr<SlotDelegate> delegate;
    int status = 200;
    // The body links to "landing", so tests can find that word in the loaded document and tap the
    // link.
    std::string body = "<html><body><a href='http://127.0.0.1:9/landing'>ad</a></body></html>";
    bool hold = false;
};

// An empty address leaves the slot unconfigured. Every load then fails, and no request reaches the
// server.
TEST_F(AdSlots, AnEmptySlotAddressFailsLaterAndSendsNothing) {
    auto slot = makeSlot("");
    EXPECT_FALSE(slot->isConfigured());
    std::string log = logOf([&] {
        slot->load();
        // Reported on a later turn of the loop, as a failed request would be.
        EXPECT_TRUE(delegate->calls.empty());
        // Waiting between loads shows that each load reports on its own: three loads give three
        // "failed" entries, not one.
        ASSERT_TRUE(waitForCalls(1));
        slot->load();
        slot->load();
        ASSERT_TRUE(waitForCalls(3));
    });
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"failed", "failed", "failed"}));
    // Said once, however often the slot is asked.
    EXPECT_EQ(count(log, "not configured"), 1u) << log;
    EXPECT_FALSE(slot->hasAd());
    EXPECT_EQ(server.requestCount(), 0u);
}

// The ad view starts hidden and is shown only once an ad arrives. The request carries the app's
// own User-Agent.
TEST_F(AdSlots, ShowsTheAdFromItsSlotAddress) {
    auto slot = makeSlot(server.url("/slot"));
    EXPECT_TRUE(slot->adView()->isHidden());
    slot->load();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"received"});
    EXPECT_TRUE(slot->hasAd());
    EXPECT_FALSE(slot->adView()->isHidden());
    auto& engine = dynamic_cast<HeadlessWebEngine&>(slot->adView()->engine());
    // The document source fills in asynchronously, so it is polled rather than read once.
    EXPECT_TRUE(
        RunLoop::runUntil([&] { return engine.documentSource().find("landing") != std::string::npos; }, 10));
    EXPECT_EQ(server.requestsFor("/slot")[0].header("User-Agent"), "TarskDL");
}

TEST_F(AdSlots, ErrorAnswersAndEmptyPagesAreFailures) {
    struct Case {
        int status;
        std::string body;
    };
    // An error status with or without a body, and a 200 whose body is only whitespace, each count
    // as no ad.
    for (const Case& c : std::vector<Case>{{404, "<html>missing</html>"}, {500, ""}, {200, "  \n "}}) {
        SCOPED_TRACE(c.status);
        // calls is cleared and a fresh slot is made per row, so an earlier row's failure cannot
        // satisfy waitForCalls(1).
        delegate->calls.clear();
        status = c.status;
        body = c.body;
        auto slot = makeSlot(server.url("/slot"));
        slot->load();
        ASSERT_TRUE(waitForCalls(1));
        EXPECT_EQ(delegate->calls, std::vector<std::string>{"failed"});
        EXPECT_FALSE(slot->hasAd());
    }
}

// A request already in flight when the slot pauses is answered during the pause. Its callback is
// held back until resume.
TEST_F(AdSlots, PausedSlotsWaitForResume) {
    hold = true;
    auto slot = makeSlot(server.url("/slot"));
    slot->load();
    // Pausing only after the server holds the request makes the pause meet an in-flight load, not
    // a queued one.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    slot->pause();
    // hold is cleared before release, so no later request on this route blocks.
    hold = false;
    server.release();
    // The answer has time to arrive during this wait; an empty calls afterwards shows the pause
    // held it back.
    RunLoop::runFor(0.3);
    EXPECT_TRUE(delegate->calls.empty());
    slot->resume();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"received"});
}

// A load asked for while paused sends nothing until resume, and then exactly one request.
TEST_F(AdSlots, ALoadAskedForWhilePausedStartsAtResume) {
    auto slot = makeSlot(server.url("/slot"));
    slot->pause();
    slot->load();
    RunLoop::runFor(0.2);
    EXPECT_EQ(server.requestCount(), 0u);
    slot->resume();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(server.requestCount(), 1u);
}

// The tap goes through the headless engine. Closing the page removes it from root, and the
// delegate hears "will present" and then "dismissed", after "received".
TEST_F(AdSlots, ATappedAdOpensItsPageModallyUntilClosed) {
    delegate->presenter = root;
    auto slot = makeSlot(server.url("/slot"));
    slot->load();
    ASSERT_TRUE(waitForCalls(1));
    auto& engine = dynamic_cast<HeadlessWebEngine&>(slot->adView()->engine());
    engine.simulateLinkClick("http://127.0.0.1:9/landing");
    // drain runs the queued work from the click, so the modal page exists before it is read.
    RunLoop::drain();
    auto page = slot->modalPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->address(), "http://127.0.0.1:9/landing");
    EXPECT_EQ(root->presentedViewController(), page);
    page->close();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"received", "will present", "dismissed"}));
}

// With no key window and a null presenter, a tap hands the address to the application and no modal
// page is made.
TEST_F(AdSlots, WithoutAnyControllerATappedAdOpensOutside) {
    Application::shared().setKeyWindow(nullptr);
    auto slot = makeSlot(server.url("/slot"));
    slot->adTapped("http://127.0.0.1:9/landing");
    EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"http://127.0.0.1:9/landing"});
    EXPECT_FALSE(slot->modalPage());
}

// The slot is dropped while its request is held, so the answer arrives after the slot is gone. The
// delegate must hear nothing.
TEST_F(AdSlots, ASlotDestroyedMidLoadCallsNothing) {
    hold = true;
    auto slot = makeSlot(server.url("/slot"));
    slot->load();
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    slot->removeFromSuperview();
    slot.reset();
    server.release();
    RunLoop::runFor(0.3);
    EXPECT_TRUE(delegate->calls.empty());
}

// The delegate may let go of its slot from inside a callback (a banner that
// gives up after a failure): the slot must not touch itself afterwards.
TEST_F(AdSlots, ADelegateMayReleaseItsSlotFromACallback) {
    // Removes the slot from the view and drops its own reference from inside the callback.
    // weak.expired then shows the slot was destroyed while still reporting.
    struct Releasing : SlotDelegate {
        std::shared_ptr<AdSlot> slot;
        void release() {
            slot->removeFromSuperview();
            slot.reset();
        }
        void adSlotDidReceiveAd(AdSlot&) override {
            calls.push_back("received");
            release();
        }
        void adSlotDidFailToReceiveAd(AdSlot&, const std::string&) override {
            calls.push_back("failed");
            release();
        }
    };
    struct Case {
        const char* what;
        int status;
        std::string address;
        const char* expected;
    };
    const std::vector<Case> cases = {{"ad received", 200, server.url("/slot"), "received"},
                                     {"error answer", 500, server.url("/slot"), "failed"},
                                     {"not configured", 200, "", "failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status = c.status;
        auto releasing = std::make_shared<Releasing>();
        releasing->slot = std::make_shared<AdSlot>(releasing, c.address, Rect(0, 0, 320, 50));
        root->view()->addSubview(releasing->slot);
        // Refreshing slots schedule their next fetch after each answer.
        releasing->slot->setRefreshInterval(30);
        std::weak_ptr<AdSlot> weak = releasing->slot;
        releasing->slot->load();
        ASSERT_TRUE(RunLoop::runUntil([&] { return !releasing->calls.empty(); }, 20));
        // The extra wait gives any work the slot left queued, such as a refresh, a chance to run
        // after the release.
        RunLoop::runFor(0.1);
        EXPECT_EQ(releasing->calls, std::vector<std::string>{c.expected});
        // An expired pointer shows that nothing, not even the scheduled refresh, kept the slot
        // alive.
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
}  // namespace tdl::testing
