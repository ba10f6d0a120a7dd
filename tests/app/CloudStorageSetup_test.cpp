// The application delegate's cloud-storage set-up: the configuration check
// with its alert, the relink question, and the activity indicator over
// overlapping requests.
#include <gtest/gtest.h>

#include "browser/TAWebView.h"
#include "platform/services/CloudStorageKeychain.h"
#include "platform/services/CloudStorageSession.h"
#include "platform/testing/FakeCloudStorage.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "tests/app/AppTestSupport.h"

namespace tdl::testing {
namespace {

using CloudStorageSetup = AppTest;

// The table shows the order of checks. Row three has a bad key, a bad secret and no root or port,
// yet only the key is named. Row four has a bad secret with no root or port, and the secret is
// named. So the key is judged before the secret, and the secret before the root and the port.
TEST(CloudStorageComplaint, FirstMisconfiguredItemIsNamed) {
    struct Case {
        const char* key;
        const char* secret;
        const char* root;
        int port;
        const char* mentions;  // "" for no complaint
    };
    for (const Case& c : std::vector<Case>{
             {"abcdefghij12345", "0123456789abcde", "app_folder", 8765, ""},
             {"abc-defghij1234", "0123456789abcde", "app_folder", 8765, "app key holds"},
             {"abc-defghij1234", "0123 456789abcd", "", 0, "app key"},
             {"abcdefghij12345", "0123 456789abcd", "", 0, "app secret holds"},
             {"abcdefghij12345", "0123456789abcde", "", 0, "access root"},
             {"abcdefghij12345", "0123456789abcde", "app_folder", 0, "redirect port is not set"},
             {"", "0123456789abcde", "app_folder", 8765, "app key is not set"},
             {"", "", "", 0, "app key is not set"},
             {"abcdefghij12345", "", "app_folder", 8765, "app secret is not set"}}) {
        std::string complaint =
            AppDelegate::cloudStorageConfigurationComplaint(c.key, c.secret, c.root, c.port);
        // An empty mentions string is the only case that requires an empty complaint. Otherwise
        // the test looks only for a substring, so the wording around it may change.
        if (*c.mentions == 0)
            EXPECT_EQ(complaint, "") << c.key;
        else
            EXPECT_NE(complaint.find(c.mentions), std::string::npos)
                << c.key << " / " << c.secret << ": " << complaint;
    }
}

TEST_F(CloudStorageSetup, AMisconfiguredKeyShowsTheErrorAlert) {
    AppDelegate& app = launch();
    // The secret is valid and the root and port are never set, so the single alert's message must
    // still name the key first.
    Config::set("DropboxAppKey", "not a key!");
    Config::set("DropboxAppSecret", "0123456789abcde");
    app.initializeDropBoxSDK();
    UiDriver driver(app.window);
    auto alerts = driver.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Error Configuring Session");
    EXPECT_NE(alerts[0]->message().find("app key"), std::string::npos);
    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "OK");
    // Pressing OK must remove the alert; no second alert or follow-up question may appear.
    EXPECT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_TRUE(driver.visibleAlerts().empty());
}

TEST_F(CloudStorageSetup, AnUnconfiguredSessionIsNamedButSendsNothing) {
    // The default install: every cloud-storage value empty.
    AppDelegate& app = launch();
    app.initializeDropBoxSDK();
    UiDriver driver(app.window);
    auto alerts = driver.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Error Configuring Session");
    // With every value empty, the message is exactly the key sentence, matching the all-empty row
    // of the table above.
    EXPECT_EQ(alerts[0]->message(), "The cloud-storage app key is not set.");
    EXPECT_TRUE(driver.pressAlertButton("OK"));
    // The shared session exists even though the check failed, but it is unlinked and no sign-in
    // address was opened.
    auto session = CloudStorageSession::sharedSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isLinked());
    EXPECT_TRUE(Application::shared().openedURLs().empty());
}

TEST_F(CloudStorageSetup, AMissingSignInRedirectIsNamed) {
    AppDelegate& app = launch();
    Config::set("DropboxAppKey", "abcdefghij12345");
    Config::set("DropboxAppSecret", "0123456789abcde");
    // An empty, a non-numeric and an out-of-range port all give the same "not set" message. Each
    // pass dismisses its alert, so the next pass again sees exactly one.
    for (const char* port : {"", "not a port", "70000"}) {
        SCOPED_TRACE(port);
        Config::set("DropboxRedirectPort", port);
        app.initializeDropBoxSDK();
        // The driver is made inside the loop so each pass reads the alerts as they stand after
        // that pass's set-up.
        UiDriver driver(app.window);
        auto alerts = driver.visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), "The cloud-storage sign-in redirect port is not set.");
        EXPECT_TRUE(driver.pressAlertButton("OK"));
    }
}

TEST_F(CloudStorageSetup, AWellConfiguredSessionShowsNothing) {
    AppDelegate& app = launch();
    Config::set("DropboxAppKey", "abcdefghij12345");
    Config::set("DropboxAppSecret", "0123456789abcde");
    // With this key, secret and port, the set-up shows no alert and creates a shared session.
    Config::set("DropboxRedirectPort", "8765");
    app.initializeDropBoxSDK();
    EXPECT_TRUE(UiDriver(app.window).visibleAlerts().empty());
    EXPECT_TRUE(CloudStorageSession::sharedSession());
}

TEST_F(CloudStorageSetup, RelinkQuestionKeepsTheUserUntilAnswered) {
    AppDelegate& app = launch();
    UiDriver driver(app.window);
    // The question is raised twice, once per answer. Both answers must clear the stored user id so
    // a later failure can ask again.
    for (const char* answer : {"Cancel", "Relink"}) {
        SCOPED_TRACE(answer);
        app.cloudStorageAuthorizationFailed("user-42");
        EXPECT_EQ(app.relinkUserId(), "user-42");
        auto alerts = driver.visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Dropbox Session Ended");
        EXPECT_EQ(alerts[0]->message(), "Do you want to relink?");
        // The cancel index points at "Cancel", so "Relink" is the other button.
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()), "Cancel");
        EXPECT_TRUE(driver.pressAlertButton(answer));
        EXPECT_FALSE(app.relinkUserId());
    }
}

TEST_F(CloudStorageSetup, ARefusedLinkAsksAndRelinkingOpensTheSignInPage) {
    FakeCloudStorage fake;
    AppDelegate& app = launch();
    // The fake is registered after launch but before set-up, so the session created there uses its
    // key and address.
    fake.becomeTheProgramsService("fakeappkey12345", "0123456789abcde");
    CloudStorageKeychain::shared().setSecretServiceEnabled(false);
    app.initializeDropBoxSDK();
    auto session = CloudStorageSession::sharedSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isLinked());

    // The failure is reported through the session, not the delegate. The delegate's question must
    // still appear with the same user id.
    session->reportAuthorizationFailure("dbid:user-42");
    UiDriver driver(app.window);
    ASSERT_EQ(driver.visibleAlerts().size(), 1u);
    EXPECT_EQ(driver.visibleAlerts()[0]->title(), "Dropbox Session Ended");
    EXPECT_EQ(app.relinkUserId(), "dbid:user-42");
    EXPECT_TRUE(driver.pressAlertButton("Relink"));
    EXPECT_FALSE(app.relinkUserId());
    // The desktop's browser is sent to the service's sign-in page.
    EXPECT_TRUE(session->isLinking());
    auto& opened = Application::shared().openedURLs();
    ASSERT_FALSE(opened.empty());
    // rfind with position 0 is a prefix test. The opened address must begin with the fake's
    // authorize path and this client id, followed by '&' and more parameters.
    EXPECT_EQ(opened.back().rfind(fake.url() + "/oauth2/authorize?client_id=fakeappkey12345&", 0), 0u)
        << opened.back();

    // Resetting the delegate also leaves no shared session, so later tests start unlinked.
    AppDelegate::resetSharedInstance();
    EXPECT_FALSE(CloudStorageSession::sharedSession());
}

TEST_F(CloudStorageSetup, IndicatorSpansOverlappingRequests) {
    AppDelegate& app = launch();
    // The browser's first page (the help page) has loaded: its indicator is off again.
    auto web = siteView::sharedInstance()->theWeb();
    // The help page's own loading also drives the indicator, so the test waits (limit 30) and
    // drains the loop before counting from off.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !web->isLoading(); }, 30));
    RunLoop::drain();
    Application& a = Application::shared();
    EXPECT_FALSE(a.isNetworkActivityIndicatorVisible());
    // The count goes 1, 2, then 1 after the first stop. The indicator stays on until the third
    // stop brings it back to 0.
    app.cloudStorageRequestStarted();
    app.cloudStorageRequestStarted();
    EXPECT_TRUE(a.isNetworkActivityIndicatorVisible());
    app.cloudStorageRequestStopped();
    EXPECT_TRUE(a.isNetworkActivityIndicatorVisible());
    app.cloudStorageRequestStarted();
    app.cloudStorageRequestStopped();
    EXPECT_TRUE(a.isNetworkActivityIndicatorVisible());
    app.cloudStorageRequestStopped();
    EXPECT_FALSE(a.isNetworkActivityIndicatorVisible());
    EXPECT_EQ(AppDelegate::outstandingRequests(), 0);
    // A stop without a start does not drive the count below zero.
    app.cloudStorageRequestStopped();
    app.cloudStorageRequestStarted();
    EXPECT_TRUE(a.isNetworkActivityIndicatorVisible());
    // outstandingRequests is read through the class, so this stop returns the count to zero.
    app.cloudStorageRequestStopped();
}

}  // namespace
}  // namespace tdl::testing
