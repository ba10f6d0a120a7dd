// Navigation through the headless engine: what the delegate is asked (with
// which navigation type), the back-forward list, refusals, failures, stop.
#include "platform/testing/HangUpServer.h"
#include "tests/platform/web/WebTestSupport.h"

namespace tdl {
namespace {

using webtest::html;
using webtest::Recorder;
using webtest::waitForLoadEnd;

// A loopback site: /a links to /b with an absolute-path href, /search echoes its q parameter, and
// /submit echoes the posted body.
class WebViewNavigationTest : public ::testing::Test {
  public:
    void SetUp() override {
        webtest::waitUntilServing(server);
        server.get("/a", html("<html><body><a href='/b'>b</a></body></html>"));
        server.get("/b", html("<html><body>page b</body></html>"));
        server.get("/c", html("<html><body>page c</body></html>"));
        server.get("/search", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body>q=" + req.get_param_value("q") + "</body></html>", "text/html");
        });
        server.post("/submit", [](const httplib::Request& req, httplib::Response& res) {
            // The body is inserted into the page unescaped. Read back through innerHTML, its &
            // becomes &amp;, which the navigation-type test checks at its end.
            res.set_content("<html><body>" + req.body + "</body></html>", "text/html");
        });
        view->setDelegate(rec);
    }

    // Loads a path on the loopback server and waits for a finish or a failure. Returns false if
    // neither comes within the default 20 s.
    bool load(const std::string& path) {
        return waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url(path))); });
    }
    std::string body() { return view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"); }

    TemporaryContainer container;
    LoopbackServer server;
    std::shared_ptr<WebView> view = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

// The cases depend on each other and must stay in order. Back returns to /b, forward and reload go
// to the search, and the final reload resends the posted form, so reordering changes the expected
// types and paths.
TEST_F(WebViewNavigationTest, EachWayOfNavigatingIsReportedWithItsType) {
    struct Case {
        const char* what;
        std::function<void(WebViewNavigationTest&)> act;
        NavigationType type;
        std::string path;  // of the asked request, query included
        std::string method;
    };
    auto& engine = webtest::headless(*view);
    const Case cases[] = {
        {"typed load", [](auto& t) { t.view->loadRequest(WebRequest(t.server.url("/a"))); },
         NavigationType::Other, "/a", "GET"},
        {"link", [&](auto&) { engine.simulateLinkClick("/b"); }, NavigationType::LinkClicked, "/b", "GET"},
        {"form GET",
         [&](auto&) {
             // GET form fields go into the query with space as + and & as %26, giving
             // q=cats+%26+dogs.
             engine.submitForm("/search", "GET", {{"q", "cats & dogs"}});
         },
         NavigationType::FormSubmitted, "/search?q=cats+%26+dogs", "GET"},
        {"back", [](auto& t) { t.view->goBack(); }, NavigationType::BackForward, "/b", "GET"},
        {"forward", [](auto& t) { t.view->goForward(); }, NavigationType::BackForward,
         "/search?q=cats+%26+dogs", "GET"},
        {"reload", [](auto& t) { t.view->reload(); }, NavigationType::Reload, "/search?q=cats+%26+dogs",
         "GET"},
        {"form POST",
         [&](auto&) {
             // POST fields go into the body as name=a+b&x=1, which is checked against the server's
             // log after the loop.
             engine.submitForm("/submit", "POST", {{"name", "a b"}, {"x", "1"}});
         },
         NavigationType::FormSubmitted, "/submit", "POST"},
        {"reload of a posted form", [](auto& t) { t.view->reload(); }, NavigationType::FormResubmitted,
         "/submit", "POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken before the action, so each case must add exactly one question.
        size_t asked = rec->asked.size();
        ASSERT_TRUE(waitForLoadEnd(*rec, [&] { c.act(*this); }));
        ASSERT_EQ(rec->asked.size(), asked + 1);
        EXPECT_EQ(rec->asked.back().type, c.type);
        EXPECT_EQ(static_cast<int>(rec->asked.back().type), static_cast<int>(c.type));
        // server.url(c.path) keeps the query, so the whole asked address is compared.
        EXPECT_EQ(rec->asked.back().url, server.url(c.path));
        EXPECT_EQ(rec->asked.back().method, c.method);
        EXPECT_TRUE(rec->failures.empty());
    }
    // The posted form went out twice, with its fields.
    auto posts = server.requestsFor("/submit");
    // Two posts arrive: the submission and its reload, typed FormResubmitted. Both carry the same
    // fields.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].body, "name=a+b&x=1");
    EXPECT_EQ(posts[1].body, "name=a+b&x=1");
    // The & in the echoed body reads back as &amp; because innerHTML escapes text.
    EXPECT_EQ(body(), "name=a+b&amp;x=1");
}

// A POST given to loadRequest is sent only when its Content-Type is form-encoded or absent. The
// match ignores case and trailing parameters such as charset. Any other type fails with
// kUnsupportedRequestBody, and nothing reaches the server.
TEST_F(WebViewNavigationTest, LoadedPostGoesOutOnlyWhenFormEncoded) {
    struct Case {
        const char* what;
        std::string contentType;  // "" for none
        std::string body;
        bool sent;
    };
    const Case cases[] = {
        {"form-encoded", "application/x-www-form-urlencoded", "a%26b=c%3Dd&e=caf%C3%A9+x", true},
        {"form-encoded with a charset", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=1", true},
        {"no type", "", "a=1", true},
        {"JSON", "application/json", R"({"a": 1})", false},
        {"multipart", "multipart/form-data; boundary=x", "--x--", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both logs are cleared each round, so posts and failures count only the current case.
        server.clearRequests();
        rec->failures.clear();
        WebRequest request(server.url("/submit"));
        request.method = "POST";
        request.body = c.body;
        if (!c.contentType.empty()) request.setHeader("Content-Type", c.contentType);
        ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(request); }));
        // The delegate is asked with method POST even when the body will not be sent.
        EXPECT_EQ(rec->asked.back().method, "POST");
        auto posts = server.requestsFor("/submit");
        if (c.sent) {
            EXPECT_TRUE(rec->failures.empty());
            ASSERT_EQ(posts.size(), 1u);
            // Decoded fields are compared rather than raw bodies, so differences in how the sent
            // body is re-encoded do not matter. Both sides go through formFields.
            EXPECT_EQ(WebRequest(request).formFields(), [&] {
                WebRequest got;
                got.body = posts[0].body;
                return got.formFields();
            }());
        } else {
            ASSERT_EQ(rec->failures.size(), 1u);
            EXPECT_EQ(rec->failures[0].code, WebError::kUnsupportedRequestBody);
            EXPECT_TRUE(posts.empty());
        }
    }
}

// Pins the numeric values 0 through 5 that the policy compares. Reordering the enum would fail
// here.
TEST_F(WebViewNavigationTest, NavigationTypeValuesAreTheOnesThePolicyCompares) {
    EXPECT_EQ(static_cast<int>(NavigationType::LinkClicked), 0);
    EXPECT_EQ(static_cast<int>(NavigationType::FormSubmitted), 1);
    EXPECT_EQ(static_cast<int>(NavigationType::BackForward), 2);
    EXPECT_EQ(static_cast<int>(NavigationType::Reload), 3);
    EXPECT_EQ(static_cast<int>(NavigationType::FormResubmitted), 4);
    EXPECT_EQ(static_cast<int>(NavigationType::Other), 5);
}

TEST_F(WebViewNavigationTest, BackForwardListFollowsTheVisits) {
    auto& engine = webtest::headless(*view);
    EXPECT_FALSE(view->canGoBack());
    EXPECT_FALSE(view->request().has_value());
    ASSERT_TRUE(load("/a"));
    EXPECT_FALSE(view->canGoBack());
    // The href "b" resolves against /a to /b.
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { engine.simulateLinkClick("b"); }));  // relative to /a
    ASSERT_TRUE(load("/c"));
    // historyURLs lists the entries oldest first.
    EXPECT_EQ(engine.historyURLs(),
              (std::vector<std::string>{server.url("/a"), server.url("/b"), server.url("/c")}));
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());

    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->goBack(); }));
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->goBack(); }));
    EXPECT_EQ(view->request()->url, server.url("/a"));
    // Two goBack calls from /c land on index 0, the first entry.
    EXPECT_EQ(engine.historyIndex(), 0);
    EXPECT_FALSE(view->canGoBack());
    EXPECT_TRUE(view->canGoForward());
    // The single-quoted href from the source comes back double-quoted, because innerHTML
    // re-serialises attributes.
    EXPECT_EQ(body(), "<a href=\"/b\">b</a>");

    // A new visit from the middle drops the forward list.
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { engine.simulateLinkClick(server.url("/c")); }));
    EXPECT_EQ(engine.historyURLs(), (std::vector<std::string>{server.url("/a"), server.url("/c")}));
    EXPECT_FALSE(view->canGoForward());

    // Going back with nothing behind asks nothing and loads nothing.
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->goBack(); }));
    size_t asked = rec->asked.size();
    view->goBack();
    // drain runs the queued work, so a question sent asynchronously would already be recorded.
    RunLoop::drain();
    EXPECT_EQ(rec->asked.size(), asked);
    EXPECT_FALSE(view->isLoading());
}

// Probe extends Recorder to look at the view inside the callbacks. At start, isLoading is true and
// the new request is already current. By finish, isLoading is false.
TEST_F(WebViewNavigationTest, StartAndFinishBracketEachLoad) {
    bool loadingAtStart = false, loadingAtFinish = true;
    std::string requestAtStart;
    struct Probe : Recorder {
        std::function<void(WebView&)> atStart, atFinish;
        void webViewDidStartLoad(WebView& v) override {
            // The base call comes first so events and finished are updated before the probe's
            // lambda runs.
            Recorder::webViewDidStartLoad(v);
            atStart(v);
        }
        void webViewDidFinishLoad(WebView& v) override {
            Recorder::webViewDidFinishLoad(v);
            atFinish(v);
        }
    };
    auto probe = std::make_shared<Probe>();
    probe->atStart = [&](WebView& v) {
        loadingAtStart = v.isLoading();
        requestAtStart = v.request()->url;
    };
    probe->atFinish = [&](WebView& v) { loadingAtFinish = v.isLoading(); };
    view->setDelegate(probe);
    ASSERT_TRUE(waitForLoadEnd(*probe, [&] { view->loadRequest(WebRequest(server.url("/b"))); }));
    EXPECT_EQ(probe->events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_TRUE(loadingAtStart);
    EXPECT_EQ(requestAtStart, server.url("/b"));
    EXPECT_FALSE(loadingAtFinish);
    EXPECT_EQ(body(), "page b");
}

TEST_F(WebViewNavigationTest, RefusedNavigationLoadsNothingAndKeepsThePage) {
    ASSERT_TRUE(load("/a"));
    rec->events.clear();
    // Refuses any address that contains "/b" and allows all others.
    rec->decide = [](WebView&, const WebRequest& r, NavigationType) {
        return r.url.find("/b") == std::string::npos;
    };
    webtest::headless(*view).simulateLinkClick("/b");
    // A refused navigation ends with neither finish nor failure, so the test waits a fixed 0.2 s
    // instead of waiting for a load end.
    RunLoop::runFor(0.2);
    EXPECT_EQ(rec->asked.back().url, server.url("/b"));
    EXPECT_TRUE(rec->events.empty());
    // The refusal happens before any request is sent.
    EXPECT_TRUE(server.requestsFor("/b").empty());
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->request()->url, server.url("/a"));
    EXPECT_FALSE(view->canGoBack());
}

TEST_F(WebViewNavigationTest, DelegateMayStartAnotherLoadFromTheDecision) {
    // The policy turns a tapped address into another one, as a browser does
    // when it extracts a media address from a page.
    rec->decide = [this](WebView& v, const WebRequest& r, NavigationType) {
        // The nested loadRequest for /c asks this same function again. /c contains no "/a", so
        // that question returns true.
        if (r.url.find("/a") == std::string::npos) return true;
        // The pending /a load is stopped before the replacement starts. Returning false then
        // refuses /a.
        v.stopLoading();
        v.loadRequest(WebRequest(server.url("/c")));
        return false;
    };
    ASSERT_TRUE(load("/a"));
    RunLoop::runFor(0.1);
    // Exactly two questions: /a, which was refused, and /c, which was allowed. Only /c produced
    // start and finish.
    ASSERT_EQ(rec->asked.size(), 2u);
    EXPECT_EQ(rec->asked[0].url, server.url("/a"));
    EXPECT_EQ(rec->asked[1].url, server.url("/c"));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(view->request()->url, server.url("/c"));
    EXPECT_TRUE(server.requestsFor("/a").empty());
}

// The delegate hears of the failure with the failed request current; then,
// as nothing else was loaded, the view shows a page that says why, under the
// failed address, in the back-forward list like any page.
TEST_F(WebViewNavigationTest, AFailedLoadIsReportedThenShownAsAPageThatSaysWhy) {
    HangUpServer hangUp;
    // Redirects to itself forever, which the engine reports as kBadServerResponse.
    server.get("/loop", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", server.url("/loop"));
    });
    ASSERT_TRUE(load("/a"));
    std::string requestDuringFail;
    rec->onFail = [&](WebView& v, const WebError&) { requestDuringFail = v.request()->url; };
    struct Case {
        const char* what;
        std::string url;
        int code;
    };
    // Port 1 on loopback refuses connections.
    const Case cases[] = {
        {"refused", "http://127.0.0.1:1/missing.html", WebError::kCannotConnectToHost},
        {"connection closed unanswered", hangUp.url("/page.html"), WebError::kCannotConnectToHost},
        {"redirect loop", server.url("/loop"), WebError::kBadServerResponse},
        {"unsupported scheme", "tarskdl://add?url=x", WebError::kUnsupportedURL},
    };
    // History already holds /a. Each failed load adds its error page, so the count grows by one
    // per case, reaching 5 after the fourth.
    size_t pages = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec->events.clear();
        ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(c.url)); }));
        // waitForLoadEnd returns at the failure. The error page's own start and finish follow,
        // making four events.
        ASSERT_TRUE(RunLoop::runUntil([&] { return rec->events.size() == 4; }, 5));
        EXPECT_EQ(rec->events,
                  (std::vector<std::string>{"start", "fail " + std::to_string(c.code), "start", "finish"}));
        const WebError error = rec->failures.back();
        // All four failures are in the network domain. The ignored response in the MIME policy
        // tests is in the WebKit domain instead.
        EXPECT_EQ(error.domain, WebError::kNetworkDomain);
        ASSERT_FALSE(error.description.empty());
        EXPECT_EQ(requestDuringFail, c.url);
        EXPECT_EQ(view->request()->url, c.url);
        EXPECT_FALSE(view->isLoading());
        // The error page exposes the error's description in the element with id reason and the
        // failed address in the one with id address.
        EXPECT_EQ(
            view->stringByEvaluatingJavaScriptFromString("document.getElementById('reason').textContent"),
            error.description);
        EXPECT_EQ(
            view->stringByEvaluatingJavaScriptFromString("document.getElementById('address').textContent"),
            c.url);
        EXPECT_EQ(webtest::headless(*view).historyURLs().size(), ++pages);
    }
    // Back from the last error page: the one before it is asked for again, and fails again.
    rec->events.clear();
    // Back from the unsupported-scheme page goes to the redirect-loop entry. That entry is
    // requested again and fails again rather than showing a stored page.
    view->goBack();
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec->events.size() == 4; }, 20));
    EXPECT_EQ(view->request()->url, server.url("/loop"));
    EXPECT_EQ(rec->events[1], "fail " + std::to_string(WebError::kBadServerResponse));
}

// A form the engine could not send loads nothing: the page it was on stays,
// with no error page over it (as with a stopped load or an ignored response).
TEST_F(WebViewNavigationTest, AFormThatWasNotSentLeavesThePageShown) {
    ASSERT_TRUE(load("/a"));
    rec->events.clear();
    WebRequest post(server.url("/submit"));
    post.method = "POST";
    post.body = "{}";
    post.setHeader("Content-Type", "application/json");
    // waitForLoadEnd returns at the failure. The wait after it leaves time for an error page's
    // events to appear if one were loaded.
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(post); }));
    RunLoop::runFor(0.2);
    EXPECT_EQ(rec->events, (std::vector<std::string>{
                               "start", "fail " + std::to_string(WebError::kUnsupportedRequestBody)}));
    EXPECT_EQ(view->request()->url, server.url("/a"));
    // History still holds only /a, so the unsent form added no entry.
    EXPECT_EQ(webtest::headless(*view).historyURLs().size(), 1u);
}

TEST_F(WebViewNavigationTest, RetryFromTheFailureCallbackLoads) {
    // Stopping and then loading from inside the failure callback replaces the error page. The
    // second start and finish belong to /b.
    rec->onFail = [this](WebView& v, const WebError&) {
        v.stopLoading();
        v.loadRequest(WebRequest(server.url("/b")));
    };
    // Port 1 on loopback refuses, as in the failure cases above.
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest("http://127.0.0.1:1/x.mp4")); }));
    // waitForLoadEnd returns at the failure, so the test waits separately for the retry to finish.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec->finished == 1; }, 20));
    EXPECT_EQ(rec->events,
              (std::vector<std::string>{"start", "fail " + std::to_string(WebError::kCannotConnectToHost),
                                        "start", "finish"}));
    EXPECT_EQ(view->request()->url, server.url("/b"));
}

TEST_F(WebViewNavigationTest, StopEndsTheLoadSilently) {
    // The handler blocks in waitForRelease until release is called. blockedCount counts the
    // handlers waiting there.
    server.get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("<html><body>slow</body></html>", "text/html");
    });
    ASSERT_TRUE(load("/a"));
    rec->events.clear();
    view->loadRequest(WebRequest(server.url("/slow")));
    // Waits until the server thread is inside the handler, so the load is really in flight.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    EXPECT_TRUE(view->isLoading());
    view->stopLoading();
    // stopLoading takes effect at once: the view stops loading, and the previous request stays
    // current.
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->request()->url, server.url("/a"));
    // The blocked response is let go only after the stop, so it arrives for a load that no longer
    // exists.
    server.release();
    // The next load ends normally and the stopped one never reports.
    ASSERT_TRUE(load("/c"));
    RunLoop::runFor(0.2);
    // One start for /slow, then /c's start and finish. The stopped load gives no fail and no
    // finish.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "start", "finish"}));
    EXPECT_EQ(body(), "page c");
}

// No stopLoading this time: a second loadRequest replaces the slow load. The slow load never
// reports and never enters history.
TEST_F(WebViewNavigationTest, NewLoadReplacesOneInProgress) {
    server.get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("<html><body>slow</body></html>", "text/html");
    });
    rec->events.clear();
    view->loadRequest(WebRequest(server.url("/slow")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    ASSERT_TRUE(load("/b"));
    server.release();
    RunLoop::runFor(0.2);
    EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "start", "finish"}));
    EXPECT_EQ(body(), "page b");
    // History holds only /b, because /slow never committed and nothing was loaded before it.
    EXPECT_EQ(webtest::headless(*view).historyURLs(), (std::vector<std::string>{server.url("/b")}));
}

TEST_F(WebViewNavigationTest, HtmlStringLoadsWithItsBaseAndComesBackFromHistory) {
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadHTMLString("<p>given</p>", server.url("/dir/")); }));
    // The delegate is asked with the base address as the request's address, and no request reaches
    // the server.
    EXPECT_EQ(rec->asked.back().url, server.url("/dir/"));
    EXPECT_EQ(rec->asked.back().type, NavigationType::Other);
    EXPECT_TRUE(server.requests().empty());
    // "../b" resolves against the base /dir/ to /b.
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { webtest::headless(*view).simulateLinkClick("../b"); }));
    EXPECT_EQ(view->request()->url, server.url("/b"));
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->goBack(); }));
    // Going back shows the given HTML again, as a history entry like any page.
    EXPECT_EQ(body(), "<p>given</p>");

    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadHTMLString("<b>x</b>", ""); }));
    // An empty base becomes about:blank.
    EXPECT_EQ(rec->asked.back().url, "about:blank");
}

TEST_F(WebViewNavigationTest, RequestsCarryTheHeadersGiven) {
    WebRequest r(server.url("/b"));
    r.setHeader("X-Test", "yes");
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(r); }));
    auto got = server.requestsFor("/b");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("X-Test"), "yes");
}

TEST_F(WebViewNavigationTest, RedirectedLoadShowsTheFinalAddress) {
    server.get("/old", [this](const httplib::Request&, httplib::Response& res) {
        // set_redirect answers with a redirect status and a Location header pointing at /c.
        res.set_redirect(server.url("/c"));
    });
    ASSERT_TRUE(load("/old"));
    // The view reports the final address, not /old.
    EXPECT_EQ(view->request()->url, server.url("/c"));
    EXPECT_EQ(body(), "page c");
}

TEST_F(WebViewNavigationTest, ServerErrorPagesAreShownAsPages) {
    server.get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html><body>not here</body></html>", "text/html");
    });
    // A 404 with a body counts as a finished load and is shown like any page.
    ASSERT_TRUE(load("/gone"));
    EXPECT_EQ(rec->finished, 1);
    EXPECT_EQ(body(), "not here");
}

TEST_F(WebViewNavigationTest, ViewDestroyedWhileLoadingReportsNothing) {
    server.get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("x", "text/html");
    });
    view->loadRequest(WebRequest(server.url("/slow")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    rec->events.clear();
    // The fixture's reference is dropped while the handler is blocked. After release, no start,
    // finish or failure reaches the Recorder.
    view.reset();
    server.release();
    RunLoop::runFor(0.3);
    EXPECT_TRUE(rec->events.empty());
}

TEST_F(WebViewNavigationTest, WebViewHoldsAScrollViewForItsPage) {
    auto scroll = view->scrollView();
    ASSERT_TRUE(scroll);
    ASSERT_FALSE(view->subviews().empty());
    // The scroll view is the first subview. static_pointer_cast lets the two be compared as View
    // pointers.
    EXPECT_EQ(view->subviews().front(), std::static_pointer_cast<View>(scroll));
    EXPECT_EQ(scroll->frame(), Rect(0, 0, 320, 400));
    // Resizing the web view resizes its scroll view to match.
    view->setFrame(Rect(0, 0, 320, 300));
    EXPECT_EQ(scroll->frame().height(), 300);
}

}  // namespace
}  // namespace tdl
