// Web pages against the Wi-Fi server, in the program's own web engine
// (WebKitGTK): a page from another origin on the machine posts an upload to
// the server with a script, as any site the user visits could, and must not
// replace or add a file; the server's own pages still upload. Needs a display
// (Xvfb in the test run).
#include <gtk/gtk.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/gtk/WebKitEngine.h"
#include "tests/fileserver/FileServerTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

namespace tdl {
namespace {

using test::readFile;
using test::writeFile;

constexpr double kLoadTimeout = 60;

// A page whose script posts a file named name holding bytes to target, with no
// click, the way a hostile page would (an opaque request: the page cannot read
// the answer, but the server gets the body). Its title tells when it is done.
std::string uploadingPage(const std::string& target, const std::string& name, const std::string& bytes) {
    auto js = [](const std::string& text) { return nlohmann::json(text).dump(); };
    return "<html><head><title>page</title></head><body><script>"
           "const form = new FormData();"
           "form.append('file', new Blob([" +
           js(bytes) + "]), " + js(name) + ");" + "fetch(" + js(target) +
           ", {method: 'POST', mode: 'no-cors', body: form})"
           ".then(() => { document.title = 'sent'; }, (e) => { document.title = 'failed: ' + e; });"
           "</script></body></html>";
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// A site on another loopback address than the server's, on a port of its own.
class OtherSite {
  public:
    explicit OtherSite(std::string page) {
        server_.Get("/", [page = std::move(page)](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.2");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OtherSite() {
        server_.stop();
        thread_.join();
    }
    bool bound() const { return port_ > 0; }
    std::string url() const { return "http://127.0.0.2:" + std::to_string(port_) + "/"; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class WebPageUploadTest : public test::FileServerTest {
  protected:
    static void SetUpTestSuite() { gtkReady = gtk_is_initialized() || gtk_init_check(); }

    void SetUp() override {
        if (!gtkReady) GTEST_SKIP() << "GTK cannot open a display here; the WebKit engine needs one";
        test::FileServerTest::SetUp();
        view = std::make_shared<WebView>(Rect(0, 0, 320, 480), std::make_unique<WebKitEngine>());
        view->setDelegate(rec);
    }
    void TearDown() override {
        view.reset();
        RunLoop::drain();
        test::FileServerTest::TearDown();
    }

    // Loads url and waits for its script to report; the script's outcome.
    std::string loadAndWaitForScript(const std::string& url) {
        view->loadRequest(WebRequest(url));
        std::string title;
        RunLoop::runUntil(
            [&] {
                title = view->stringByEvaluatingJavaScriptFromString("document.title");
                return title == "sent" || title.rfind("failed", 0) == 0;
            },
            kLoadTimeout);
        // The upload is answered before the script hears of it; the store
        // then reaches the folder at once.
        settle();
        return title;
    }
    std::string server() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    static inline bool gtkReady = false;
    TemporaryContainer container;
    std::shared_ptr<WebView> view;
    std::shared_ptr<webtest::Recorder> rec = std::make_shared<webtest::Recorder>();
};

TEST_F(WebPageUploadTest, PageFromAnotherOriginReplacesNothing) {
    const std::string mine = "the user's own holiday film";
    writeFile(folder_.inRoot("holiday.mp4"), mine);
    const auto before = namesIn(folder_.root());

    OtherSite site(uploadingPage(server(), "holiday.mp4", "the page's bytes"));
    ASSERT_TRUE(site.bound()) << "127.0.0.2 is not usable here";
    const std::string outcome = loadAndWaitForScript(site.url());
    ASSERT_TRUE(outcome == "sent" || outcome.rfind("failed", 0) == 0)
        << "the page's script did not run: " << outcome
        << " events: " << ::testing::PrintToString(rec->events)
        << " failures: " << (rec->failures.empty() ? std::string() : rec->failures.back().description);

    EXPECT_EQ(readFile(folder_.inRoot("holiday.mp4")), mine);
    EXPECT_EQ(namesIn(folder_.root()), before);
    EXPECT_EQ(uploadsPosted_, 0);
}

TEST_F(WebPageUploadTest, ServersOwnPageStillUploads) {
    // The same script, served by the file server itself: same origin.
    writeFile(folder_.inRoot("upload.html"), uploadingPage("/", "from its own page.txt", "kept"));
    EXPECT_EQ(loadAndWaitForScript(server() + "upload.html"), "sent");
    EXPECT_EQ(readFile(folder_.inRoot("from its own page.txt")), "kept");
}

}  // namespace
}  // namespace tdl
