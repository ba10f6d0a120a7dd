// Signing in to the cloud-storage service: the desktop's browser is sent to
// the service's page, and its way back through the loopback redirect links the
// account, with PKCE, the state checked and no secret sent.
#include "platform/services/CloudStorageSignIn.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/net/HttpSync.h"
#include "platform/testing/ReservedPort.h"
#include "tests/platform/services/CloudStorageTestSupport.h"

namespace tdl::testing {
namespace {

// The query argument of an address.
std::string argumentOf(const std::string& url, const std::string& name) {
    auto start = url.find("?");
    std::string query = start == std::string::npos ? "" : url.substr(start + 1);
    for (size_t p = 0; p <= query.size();) {
        size_t end = query.find('&', p);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(p, end - p);
        if (pair.rfind(name + "=", 0) == 0) {
            gchar* raw = g_uri_unescape_string(pair.substr(name.size() + 1).c_str(), nullptr);
            std::string value = raw ? raw : "";
            g_free(raw);
            return value;
        }
        p = end + 1;
    }
    return "";
}

class CloudStorageSignInTest : public CloudStorageTest {
  protected:
    void SetUp() override {
        CloudStorageTest::SetUp();
        configure(port);
        session = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig());
    }
    // What the browser does with an address: follows it (and its redirects) to the end.
    FetchResult browse(const std::string& url) {
        FetchResult result;
        bool done = false;
        std::thread browser([&] {
            FetchRequest request(url, 10);
            request.userAgent = "browser";
            result = HttpSync::perform(request);
            dispatchMain([&] { done = true; });
        });
        RunLoop::runUntil([&] { return done; }, 15);
        browser.join();
        return result;
    }
    std::string openedPage() const {
        auto& opened = Application::shared().openedURLs();
        return opened.empty() ? "" : opened.back();
    }
    // The redirect port, held for the whole test.
    ReservedPort reserved;
    const int port = reserved.port();
};

TEST_F(CloudStorageSignInTest, TheBrowsersWayBackLinksTheAccountWithPkce) {
    std::optional<bool> linked;
    session->link({}, [&](bool ok) { linked = ok; });
    ASSERT_TRUE(session->isLinking());
    std::string page = openedPage();
    ASSERT_EQ(page.rfind(fake->url() + "/oauth2/authorize?", 0), 0u) << page;
    EXPECT_EQ(argumentOf(page, "client_id"), "fakeappkey");
    EXPECT_EQ(argumentOf(page, "response_type"), "code");
    EXPECT_EQ(argumentOf(page, "redirect_uri"),
              "http://127.0.0.1:" + std::to_string(port) + "/oauth2/callback");
    EXPECT_EQ(argumentOf(page, "code_challenge_method"), "S256");
    EXPECT_EQ(argumentOf(page, "token_access_type"), "offline");
    EXPECT_GE(argumentOf(page, "state").size(), 32u);
    EXPECT_EQ(argumentOf(page, "code_challenge").size(), 43u);
    EXPECT_EQ(page.find("fakeappsecret"), std::string::npos);

    fake->setSigningInAccount("dbid:new-user");
    FetchResult back = browse(page);
    EXPECT_EQ(back.status, 200);
    EXPECT_NE(back.body.find("You can close this page"), std::string::npos);
    ASSERT_TRUE(RunLoop::runUntil([&] { return linked.has_value(); }));
    EXPECT_TRUE(*linked);
    EXPECT_TRUE(session->isLinked());
    EXPECT_FALSE(session->isLinking());
    EXPECT_EQ(session->accountId(), "dbid:new-user");
    EXPECT_FALSE(fake->secretWasSent());
    // A refresh token came too (offline access), and the store holds both.
    auto kept = CloudStorageTokens::fromJSON(*CloudStorageKeychain::shared().secret("fakeappkey"));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->refreshToken.empty());
    EXPECT_EQ(kept->accessToken, session->accessToken());
    // The listener is gone with the sign-in.
    EXPECT_FALSE(browse("http://127.0.0.1:" + std::to_string(port) + "/oauth2/callback").completed());
}

TEST_F(CloudStorageSignInTest, AnAnswerWithAnotherStateIsRefusedAndTheSignInGoesOn) {
    std::optional<bool> linked;
    session->link({}, [&](bool ok) { linked = ok; });
    std::string page = openedPage();
    std::string callback = "http://127.0.0.1:" + std::to_string(port) + "/oauth2/callback";
    for (const std::string& forged : {callback + "?code=stolen&state=guess", callback + "?code=stolen"}) {
        FetchResult refused = browse(forged);
        EXPECT_EQ(refused.status, 400) << forged;
    }
    RunLoop::runFor(0.2);
    EXPECT_FALSE(linked);
    EXPECT_TRUE(session->isLinking());
    // The real way back still works.
    browse(page);
    ASSERT_TRUE(RunLoop::runUntil([&] { return linked.has_value(); }));
    EXPECT_TRUE(*linked);
}

TEST_F(CloudStorageSignInTest, ADeniedOrFailedSignInLinksNothing) {
    // The user says no on the service's page.
    std::optional<bool> linked;
    fake->setSigningInAccount("");
    session->link({}, [&](bool ok) { linked = ok; });
    browse(openedPage());
    ASSERT_TRUE(RunLoop::runUntil([&] { return linked.has_value(); }));
    EXPECT_FALSE(*linked);
    EXPECT_FALSE(session->isLinked());

    // The code exchange fails at the service.
    linked.reset();
    fake->setSigningInAccount("dbid:x");
    fake->failNext("/oauth2/token", 500);
    session->link({}, [&](bool ok) { linked = ok; });
    browse(openedPage());
    ASSERT_TRUE(RunLoop::runUntil([&] { return linked.has_value(); }));
    EXPECT_FALSE(*linked);
    EXPECT_FALSE(session->isLinked());
}

TEST_F(CloudStorageSignInTest, ASignInThatCannotListenEndsAtOnce) {
    // The port is taken.
    const int fd = reserved.listenBeside();
    ASSERT_GE(fd, 0);
    std::optional<bool> linked;
    session->link({}, [&](bool ok) { linked = ok; });
    ASSERT_TRUE(linked.has_value());
    EXPECT_FALSE(*linked);
    EXPECT_FALSE(session->isLinking());
    close(fd);

    // No redirect port configured: no page opens.
    configure(0);
    auto unconfigured = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig());
    linked.reset();
    unconfigured->link({}, [&](bool ok) { linked = ok; });
    EXPECT_EQ(linked, false);
    EXPECT_TRUE(Application::shared().openedURLs().empty());
}

// The listener answers its one path and serves no file of the container's
// temporary folder: not a Wi-Fi upload in progress, not a download's held part.
TEST_F(CloudStorageSignInTest, TheListenerServesNoFileOfTheContainer) {
    const std::string tmp = AppContainer::tmp();
    ASSERT_TRUE(FileManager::createDirectory(tmp + "/uploads", true));
    const std::string secret = "bytes of the user's upload";
    ASSERT_TRUE(FileManager::writeFile(tmp + "/uploads/.tarskdl-upload-7-1-1", secret));
    ASSERT_TRUE(FileManager::writeFile(tmp + "/127.0.0.1-video.mp4", secret));
    ASSERT_TRUE(FileManager::writeFile(tmp + "/index.html", secret));
    std::optional<bool> linked;
    session->link({}, [&](bool ok) { linked = ok; });
    ASSERT_TRUE(session->isLinking());
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    for (const std::string path :
         {"/", "/index.html", "/uploads/", "/uploads/.tarskdl-upload-7-1-1", "/127.0.0.1-video.mp4",
          "/oauth2/callback/%2e%2e/%2e%2e/uploads/.tarskdl-upload-7-1-1", "/oauth2/callback/../index.html"}) {
        FetchResult answer = browse(base + path);
        EXPECT_TRUE(answer.completed()) << path;
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_EQ(answer.body.find(secret), std::string::npos) << path;
    }
    EXPECT_FALSE(linked.has_value());
    EXPECT_TRUE(session->isLinking()) << "stray requests do not end the sign-in";
}

TEST(CloudStorageSignInPkce, TheChallengeIsTheBase64UrlOfTheVerifiersSha256) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(CloudStorageSignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::string a = CloudStorageSignIn::randomText(48), b = CloudStorageSignIn::randomText(48);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

}  // namespace
}  // namespace tdl::testing
