// The application object: outside addresses, shell settings with their
// observers, first responder and remote-control events along the chain.
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Window.h"

using namespace tdl;

namespace {
// Resets the shared application before and after each test, so settings, observers, the key window
// and the first responder do not carry over.
class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override { Application::resetSharedInstance(); }
    void TearDown() override { Application::resetSharedInstance(); }
    Application& app = Application::shared();
};

// A responder that takes first-responder status and records remote events.
struct Listener : Responder, std::enable_shared_from_this<Listener> {
    std::vector<EventSubtype> events;
    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(const Event& e) override { events.push_back(e.subtype); }
    // Gives the application a weak handle to this listener; the forgotten-first-responder test
    // shows the handle clears when the listener is destroyed.
    std::weak_ptr<Responder> weakResponder() override { return weak_from_this(); }
};

// A view whose remote events go up its chain.
struct ControllerLike : Responder {
    // Has no canBecomeFirstResponder override, and the test below shows it is refused; it can only
    // receive events passed up the chain.
    std::vector<EventSubtype> events;
    void remoteControlReceivedWithEvent(const Event& e) override { events.push_back(e.subtype); }
};

struct FocusView : View {
    using View::View;
    // Lets a plain view take first-responder status, so a leaf inside a view tree can start the
    // chain.
    bool canBecomeFirstResponder() const override { return true; }
};
}  // namespace

// With no handler openURL returns true; with one, the handler's return value is passed back, yet
// the URL is still recorded. An empty string is refused and not recorded, so the count stays at 2.
TEST_F(ApplicationTest, OpenURLRecordsAndHandsToTheInstalledHandler) {
    EXPECT_TRUE(app.openURL("http://example.invalid/store"));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"http://example.invalid/store"}));
    std::vector<std::string> handled;
    app.setOpenURLHandler([&](const std::string& u) {
        handled.push_back(u);
        return false;
    });
    EXPECT_FALSE(app.openURL("maps://q=1"));
    EXPECT_EQ(handled, (std::vector<std::string>{"maps://q=1"}));
    EXPECT_EQ(app.openedURLs().size(), 2u);
    EXPECT_FALSE(app.openURL(""));
    EXPECT_EQ(app.openedURLs().size(), 2u);
}

// Only the listed schemes can be opened; other schemes and text that is no URL give false.
TEST_F(ApplicationTest, CanOpenKnownSchemesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"http://a.b/", true}, {"https://a.b/", true},       {"mailto:x@y.z", true}, {"itms-apps://x", true},
        {"ttones://", false},  {"cydia://package/x", false}, {"not a url", false},
    };
    for (auto [url, expected] : cases) EXPECT_EQ(app.canOpenURL(url), expected) << url;
}

// Five setter calls produce four notifications because setting the idle timer to true a second
// time changes nothing. The observer is keyed by the owner's address and, once removed, hears
// nothing more. The status bar frame is empty while hidden and still 0 tall once shown again.
TEST_F(ApplicationTest, SettingsNotifyObserversOnlyOnChange) {
    int changes = 0;
    int owner = 0;
    app.addChangeObserver(&owner, [&] { ++changes; });
    app.setIdleTimerDisabled(true);
    app.setIdleTimerDisabled(true);
    app.setStatusBarHidden(true, StatusBarAnimation::Fade);
    app.setNetworkActivityIndicatorVisible(true);
    app.setStatusBarStyle(StatusBarStyle::BlackOpaque);
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarFrame(), Rect());
    app.removeChangeObserver(&owner);
    app.setStatusBarHidden(false);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(app.statusBarFrame().height(), 0) << "the desktop draws its own status bar, not the window";
}

// The key window is not kept alive by the application: once w is destroyed keyWindow is null.
TEST_F(ApplicationTest, KeyWindowFollowsWindowsLifetime) {
    {
        auto w = std::make_shared<Window>(Rect(0, 0, 100, 100));
        w->makeKeyAndVisible();
        EXPECT_EQ(app.keyWindow(), w.get());
        EXPECT_TRUE(w->isKeyWindow());
    }
    EXPECT_EQ(app.keyWindow(), nullptr);
}

// Remote events are delivered only between begin and end receiving; the return value says whether
// one was delivered, false before begin and after end.
TEST_F(ApplicationTest, RemoteEventsGoToTheFirstResponderWhileReceiving) {
    auto a = std::make_shared<Listener>();
    EXPECT_FALSE(app.sendRemoteControlEvent(EventSubtype::RemoteControlPlay));  // not receiving yet
    app.beginReceivingRemoteControlEvents();
    ASSERT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(app.sendRemoteControlEvent(EventSubtype::RemoteControlTogglePlayPause));
    EXPECT_EQ(a->events, (std::vector<EventSubtype>{EventSubtype::RemoteControlTogglePlayPause}));
    app.endReceivingRemoteControlEvents();
    EXPECT_FALSE(app.sendRemoteControlEvent(EventSubtype::RemoteControlNextTrack));
    EXPECT_EQ(a->events.size(), 1u);
}

// The chain runs leaf to root to the controller set on root. The controller is held weakly, so
// after it is reset root passes events on to its superview, the window.
TEST_F(ApplicationTest, RemoteEventsTravelUpFromAViewToItsController) {
    auto window = std::make_shared<Window>(Rect(0, 0, 100, 100));
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto leaf = std::make_shared<FocusView>(Rect(0, 0, 10, 10));
    window->addSubview(root);
    root->addSubview(leaf);
    auto controller = std::make_shared<ControllerLike>();
    root->setViewControllerResponder(controller);
    EXPECT_EQ(leaf->nextResponder(), root.get());
    EXPECT_EQ(root->nextResponder(), controller.get());
    app.beginReceivingRemoteControlEvents();
    ASSERT_TRUE(leaf->becomeFirstResponder());
    app.sendRemoteControlEvent(EventSubtype::RemoteControlPause);
    EXPECT_EQ(controller->events, (std::vector<EventSubtype>{EventSubtype::RemoteControlPause}));
    // A controller that is gone no longer answers; the chain goes on to the superview.
    controller.reset();
    EXPECT_EQ(root->nextResponder(), window.get());
}

// The first responder is held weakly and is null once the listener is destroyed; a responder that
// cannot become first responder is refused.
TEST_F(ApplicationTest, FirstResponderIsForgottenWhenItGoesAway) {
    {
        auto gone = std::make_shared<Listener>();
        ASSERT_TRUE(gone->becomeFirstResponder());
        EXPECT_EQ(app.firstResponder(), gone);
    }
    EXPECT_EQ(app.firstResponder(), nullptr);
    // A responder that cannot become first responder is refused.
    ControllerLike plain;
    EXPECT_FALSE(plain.becomeFirstResponder());
}

// Names keep the platform's UIEventSubtype prefix, the raw value of PreviousTrack is 105, and a
// value with no name, such as 55, gives an empty string.
TEST(EventNames, SubtypesKeepThePlatformNames) {
    EXPECT_STREQ(eventSubtypeName(EventSubtype::RemoteControlPlay), "UIEventSubtypeRemoteControlPlay");
    EXPECT_STREQ(eventSubtypeName(EventSubtype::RemoteControlEndSeekingForward),
                 "UIEventSubtypeRemoteControlEndSeekingForward");
    EXPECT_EQ(int(EventSubtype::RemoteControlPreviousTrack), 105);
    EXPECT_STREQ(eventSubtypeName(EventSubtype(55)), "");
}
