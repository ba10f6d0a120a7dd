// The response policy: asked once per document with the response's MIME
// type; use shows the document, ignore stops it (reported as an interrupted
// frame load), and the answer may come later.
#include <set>

#include "tests/platform/web/WebTestSupport.h"

namespace tdl {
namespace {

using webtest::html;
using webtest::Recorder;
using webtest::waitForLoadEnd;

// One record per call of the policy handler: the MIME type it was given, the request's address,
// and whether the document is in the main frame.
struct Asked {
    std::string mime;
    std::string url;
    bool mainFrame;
};

// Each test gets its own loopback server, a view with a Recorder delegate, and a policy handler
// that logs every question into asked and answers it according to the hold and ignored switches.
class WebViewMimePolicyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server must be listening before the test goes on, because a server stopped before it
        // listens never stops, and teardown would hang after an early failure.
        webtest::waitUntilServing(server);
        server.get("/page", html("<html><body>page</body></html>"));
        server.get("/clip.mp4", html("not really a video", "video/mp4"));
        server.get("/notes.txt", html("a < b", "text/plain"));
        // The length of 6 is passed explicitly because the literal contains zero bytes, and
        // building it from a plain C string would cut it off at the first of them.
        server.get("/pack.zip", html(std::string("PK\x03\x04\x00\x00", 6), "application/zip"));
        view->setDelegate(rec);
        // The checks run in order and hold wins. With hold set, the listener is kept in held and
        // no answer is given until the test gives one. Otherwise, types listed in ignored get
        // ignore and every other type gets use.
        view->mimePolicyHandler = [this](WebView&, const std::string& mime, const WebRequest& request,
                                         bool mainFrame, std::shared_ptr<PolicyDecisionListener> listener) {
            asked.push_back({mime, request.url, mainFrame});
            if (hold)
                held = listener;
            else if (ignored.count(mime))
                listener->ignore();
            else
                listener->use();
        };
    }
    // Reads the shown document through script evaluation, so the result reflects what the view
    // shows rather than what the server sent.
    std::string body() { return view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"); }

    TemporaryContainer container;
    LoopbackServer server;
    std::shared_ptr<WebView> view = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::vector<Asked> asked;
    std::set<std::string> ignored;
    bool hold = false;
    // Stays null until the handler runs with hold set. Tests poll it to know when the question has
    // been asked.
    std::shared_ptr<PolicyDecisionListener> held;
};

// The four paths load in turn with every type allowed. asked is cleared for each case, so a size
// of 1 proves there is one question per document.
TEST_F(WebViewMimePolicyTest, AskedOnceWithTheMediaTypeOfEachResponse) {
    struct Case {
        const char* path;
        const char* mime;
        const char* body;
    };
    // Plain text is shown inside a wrapping pre element with its markup escaped, so "a < b" reads
    // back as "a &lt; b". Video and zip types that are used still finish, and they show an empty
    // body.
    const Case cases[] = {
        {"/page", "text/html", "page"},
        {"/clip.mp4", "video/mp4", ""},
        {"/notes.txt", "text/plain",
         "<pre style=\"word-wrap: break-word; white-space: pre-wrap;\">a &lt; b</pre>"},
        {"/pack.zip", "application/zip", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        asked.clear();
        ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url(c.path))); }));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].mime, c.mime);
        EXPECT_EQ(asked[0].url, server.url(c.path));
        EXPECT_TRUE(asked[0].mainFrame);
        EXPECT_EQ(rec->events.back(), "finish");
        EXPECT_EQ(body(), c.body);
    }
}

// The first load gives the view a page to fall back to. Events are cleared after it, so only the
// ignored load's events are compared.
TEST_F(WebViewMimePolicyTest, IgnoredResponseIsNotShown) {
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url("/page"))); }));
    rec->events.clear();
    ignored = {"video/mp4"};
    std::string requestDuringFail;
    // Captured inside the failure callback. This shows the failed request is current while the
    // delegate hears of the failure, although the view is back on /page afterwards.
    rec->onFail = [&](WebView& v, const WebError&) { requestDuringFail = v.request()->url; };
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url("/clip.mp4"))); }));
    // An ignored response gives start and then fail with the interrupted-frame code. No finish
    // follows.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "fail 102"}));
    EXPECT_EQ(rec->failures.back().domain, WebError::kWebKitDomain);
    EXPECT_EQ(rec->failures.back().code, WebError::kFrameLoadInterrupted);
    EXPECT_EQ(requestDuringFail, server.url("/clip.mp4"));
    // The page stays as it was, in the view and in the history.
    EXPECT_EQ(view->request()->url, server.url("/page"));
    EXPECT_EQ(body(), "page");
    // canGoBack stays false because the ignored load added no history entry behind /page.
    EXPECT_FALSE(view->canGoBack());
    EXPECT_FALSE(view->isLoading());
}

// With hold set, the listener goes unanswered until the test calls it, so the load has to wait for
// the answer.
TEST_F(WebViewMimePolicyTest, AnswerMayComeLater) {
    hold = true;
    view->loadRequest(WebRequest(server.url("/clip.mp4")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return held != nullptr; }, 20));
    // The short wait shows that an unanswered question keeps the load pending instead of letting
    // it finish on its own.
    RunLoop::runFor(0.1);
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(rec->finished, 0);
    held->use();
    held->ignore();  // only the first answer counts
    // The body is read once the answer is given; the load then finishes.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec->finished == 1; }, 20));
    // The extra 0.1 s gives a second finish, or a failure from the later ignore, time to arrive
    // before the counts are checked.
    RunLoop::runFor(0.1);
    EXPECT_EQ(rec->finished, 1);
    EXPECT_TRUE(rec->failures.empty());
    EXPECT_EQ(view->request()->url, server.url("/clip.mp4"));
}

// The first load's listener is kept as stale while a second load replaces that load. Answering it
// afterwards must not show, finish or record the replaced load.
TEST_F(WebViewMimePolicyTest, LateAnswerForAReplacedLoadIsDropped) {
    hold = true;
    view->loadRequest(WebRequest(server.url("/clip.mp4")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return held != nullptr; }, 20));
    auto stale = held;
    // hold is cleared so the replacing /page load is answered with use at once.
    hold = false;
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url("/page"))); }));
    stale->use();
    // The count stays at 1, the /page load. The stale use adds no second finish.
    EXPECT_EQ(rec->finished, 1);
    EXPECT_EQ(view->request()->url, server.url("/page"));
    EXPECT_EQ(body(), "page");
}

// The handler drops its listener without calling use or ignore. The load still finishes, so
// releasing the listener unanswered counts as use.
TEST_F(WebViewMimePolicyTest, ListenerReleasedWithoutAnswerUsesTheResponse) {
    view->mimePolicyHandler = [](WebView&, const std::string&, const WebRequest&, bool,
                                 std::shared_ptr<PolicyDecisionListener>) {};
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url("/page"))); }));
    EXPECT_EQ(rec->events.back(), "finish");
}

// A subclass makes the decision by overriding, as the browser's own web view does.
class CatchingWebView : public WebView {
  public:
    using WebView::WebView;
    // Addresses of the responses this subclass refused itself.
    std::vector<std::string> caught;
    void decidePolicyForMIMEType(const std::string& mime, const WebRequest& request, bool mainFrame,
                                 std::shared_ptr<PolicyDecisionListener> listener) override {
        // rfind with position 0 is a prefix test: it matches "video/mp4" but not
        // "application/x-video/y".
        if (mime.rfind("video/", 0) == 0) {
            caught.push_back(request.url);
            listener->ignore();
            return;
        }
        // Every other type goes to the base decision. No handler is set on this view, and /page
        // still finishes, as the expected events below show.
        WebView::decidePolicyForMIMEType(mime, request, mainFrame, std::move(listener));
    }
};

// A separate view with its own Recorder, so the fixture's handler and switches play no part.
TEST_F(WebViewMimePolicyTest, SubclassDecidesByOverriding) {
    auto catching = std::make_shared<CatchingWebView>(Rect(0, 0, 100, 100));
    auto r = std::make_shared<Recorder>();
    catching->setDelegate(r);
    ASSERT_TRUE(waitForLoadEnd(*r, [&] { catching->loadRequest(WebRequest(server.url("/page"))); }));
    ASSERT_TRUE(waitForLoadEnd(*r, [&] { catching->loadRequest(WebRequest(server.url("/clip.mp4"))); }));
    EXPECT_EQ(catching->caught, (std::vector<std::string>{server.url("/clip.mp4")}));
    // The refused video load ends like a response ignored by a handler: it fails with 102 and has
    // no finish.
    EXPECT_EQ(r->events, (std::vector<std::string>{"start", "finish", "start", "fail 102"}));
}

}  // namespace
}  // namespace tdl
