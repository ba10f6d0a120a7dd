// The WebKitGTK engine behind a WebView, against a loopback site: navigation
// types, response MIME types and decisions, script results, user agent.
// Needs a display (the test run has one through Xvfb).
#include "platform/gtk/WebKitEngine.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <utility>

#include "platform/testing/HangUpServer.h"
#include "platform/testing/ReservedPort.h"
#include "tests/platform/web/WebTestSupport.h"

namespace tdl {
namespace {

using webtest::html;
using webtest::Recorder;

// Seconds any wait here allows. The first load also has to start WebKit's processes, so the bound
// is generous, and SetUp turns a miss into a skip.
constexpr double kLoadTimeout = 60;

// Page A has a link to /b, a GET form whose value the parser decodes to "cats & dogs", and a POST
// form. Its paragraph's innerHTML is read back with its entity and bold tag intact. Most
// navigation cases start from this page and come back to it.
constexpr const char* kPageA =
    "<html><head><title>A</title></head><body>"
    "<a id='link' href='/b'>to b</a>"
    "<form id='get' action='/search' method='get'><input name='q' value='cats &amp; dogs'></form>"
    "<form id='post' action='/submit' method='post'><input name='name' value='a b'></form>"
    "<p id='p'>Hi &amp; <b>bye</b></p>"
    "</body></html>";

// Each test gets a fresh loopback server with the routes below and a WebView on a WebKitEngine
// that already shows /a. The recorder is its delegate, and every response's MIME decision is
// logged in mimes.
class WebKitEngineTest : public ::testing::Test {
  protected:
    // GTK is initialised once per suite, and gtk_init_check is skipped when something already did
    // it. A failed init leaves gtkReady false, so every SetUp skips its test.
    static void SetUpTestSuite() {
        if (!gtk_is_initialized())
            gtkReady = gtk_init_check();
        else
            gtkReady = true;
    }

    void SetUp() override {
        if (!gtkReady) GTEST_SKIP() << "GTK cannot open a display here; the WebKit engine needs one";
        webtest::waitUntilServing(server);
        server.get("/a", html(kPageA));
        server.get("/b", html("<html><body>page b</body></html>"));
        // /search echoes the decoded q parameter. That lets the GET-form case be checked by its
        // URL (q=cats+%26+dogs) while the page shows the plain text.
        server.get("/search", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body>q=" + req.get_param_value("q") + "</body></html>", "text/html");
        });
        // /submit echoes the raw POST body. Both the POST form and the reload that resubmits it go
        // here.
        server.post("/submit", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body>" + req.body + "</body></html>", "text/html");
        });
        // Served with the video/mp4 type whatever its content, so the MIME handler below refuses
        // it by type alone.
        server.get("/clip.mp4", html("not really a video", "video/mp4"));
        view = std::make_shared<WebView>(Rect(0, 0, 320, 480), std::make_unique<WebKitEngine>());
        view->setDelegate(rec);
        // Each decision is logged as the MIME type, the URL and "main" or "frame". Only video/mp4
        // is ignored and everything else is used, so the first load logs text/html for /a in the
        // main frame.
        view->mimePolicyHandler = [this](WebView&, const std::string& mime, const WebRequest& request,
                                         bool mainFrame, std::shared_ptr<PolicyDecisionListener> listener) {
            mimes.push_back(mime + " " + request.url + (mainFrame ? " main" : " frame"));
            if (mime == "video/mp4")
                listener->ignore();
            else
                listener->use();
        };
        // The first load starts WebKit's processes; when they cannot run here
        // the test says so rather than waiting forever.
        if (!waitForEnd([&] { view->loadRequest(WebRequest(server.url("/a"))); }))
            GTEST_SKIP() << "WebKit did not load a loopback page within " << kLoadTimeout
                         << " s (its web process may not start here)";
    }

    // The view goes first, and the run loop is drained after it, so pending work runs before the
    // fixture's other members are destroyed.
    void TearDown() override {
        view.reset();
        RunLoop::drain();
    }

    // The ended count is read before acting, so only a load that ends after the action satisfies
    // the wait. Returns false when kLoadTimeout passes first.
    bool waitForEnd(const std::function<void()>& action) {
        size_t before = rec->ended();
        action();
        return RunLoop::runUntil([&] { return rec->ended() > before; }, kLoadTimeout);
    }
    std::string eval(const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }

    // Written once in SetUpTestSuite and read by every SetUp.
    static inline bool gtkReady = false;
    TemporaryContainer container;
    LoopbackServer server;
    std::shared_ptr<WebView> view;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::vector<std::string> mimes;
};

// The fixture's own load of /a was asked with type Other. The cases then run in order, and each
// one depends on the page the previous case left.
TEST_F(WebKitEngineTest, NavigationsAreReportedWithTheirTypes) {
    ASSERT_FALSE(rec->asked.empty());
    EXPECT_EQ(rec->asked.front().url, server.url("/a"));
    EXPECT_EQ(rec->asked.front().type, NavigationType::Other);

    struct Case {
        const char* what;
        std::function<void()> act;
        NavigationType type;
        std::string url;
        std::string method;
    };
    // The order matters. "back" and "forward" move between /a and /b, and "back to the forms"
    // returns to /a so the forms exist. The POST must come before the reload that resubmits it.
    const Case cases[] = {
        {"link", [&] { eval("document.getElementById('link').click()"); }, NavigationType::LinkClicked,
         server.url("/b"), "GET"},
        {"back", [&] { view->goBack(); }, NavigationType::BackForward, server.url("/a"), "GET"},
        {"forward", [&] { view->goForward(); }, NavigationType::BackForward, server.url("/b"), "GET"},
        {"reload", [&] { view->reload(); }, NavigationType::Reload, server.url("/b"), "GET"},
        {"back to the forms", [&] { view->goBack(); }, NavigationType::BackForward, server.url("/a"), "GET"},
        {"form GET", [&] { eval("document.getElementById('get').submit()"); }, NavigationType::FormSubmitted,
         server.url("/search?q=cats+%26+dogs"), "GET"},
        {"back again", [&] { view->goBack(); }, NavigationType::BackForward, server.url("/a"), "GET"},
        {"form POST", [&] { eval("document.getElementById('post').submit()"); },
         NavigationType::FormSubmitted, server.url("/submit"), "POST"},
        {"reload of a posted form", [&] { view->reload(); }, NavigationType::FormResubmitted,
         server.url("/submit"), "POST"},
    };
    // Only the first decision asked after each action (index asked) is checked. Each load must end
    // in "finish" and leave the view's request at the expected URL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t asked = rec->asked.size();
        ASSERT_TRUE(waitForEnd(c.act));
        ASSERT_GT(rec->asked.size(), asked);
        EXPECT_EQ(rec->asked[asked].type, c.type);
        EXPECT_EQ(rec->asked[asked].url, c.url);
        EXPECT_EQ(rec->asked[asked].method, c.method);
        EXPECT_EQ(rec->events.back(), "finish");
        EXPECT_EQ(view->request()->url, c.url);
    }
    // Two POSTs reach /submit: the form submission and the reload of its result.
    EXPECT_EQ(server.requestsFor("/submit").size(), 2u);
    EXPECT_TRUE(view->canGoBack());
}

// The decision refuses any URL containing /b. The test waits until that refusal has been asked,
// then allows half a second more. It then expects no load events, no request for /b, and page A
// still shown.
TEST_F(WebKitEngineTest, RefusedNavigationKeepsThePage) {
    rec->decide = [](WebView&, const WebRequest& r, NavigationType) {
        return r.url.find("/b") == std::string::npos;
    };
    // Cleared so that only events caused by the refused navigation could show up.
    rec->events.clear();
    eval("document.getElementById('link').click()");
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec->asked.back().url.find("/b") != std::string::npos; },
                                  kLoadTimeout));
    RunLoop::runFor(0.5);
    EXPECT_TRUE(rec->events.empty());
    EXPECT_TRUE(server.requestsFor("/b").empty());
    EXPECT_EQ(view->request()->url, server.url("/a"));
    EXPECT_EQ(eval("document.title"), "A");
}

TEST_F(WebKitEngineTest, ResponsesAreDecidedByTheirMimeType) {
    // The fixture's initial load already logged a main-frame text/html decision for /a.
    ASSERT_FALSE(mimes.empty());
    EXPECT_EQ(mimes.front(), "text/html " + server.url("/a") + " main");
    rec->events.clear();
    // Ignoring the video/mp4 response still ends the load, through a failure in WebKit's domain
    // rather than a finish.
    ASSERT_TRUE(waitForEnd([&] { view->loadRequest(WebRequest(server.url("/clip.mp4"))); }));
    EXPECT_EQ(mimes.back(), "video/mp4 " + server.url("/clip.mp4") + " main");
    EXPECT_EQ(rec->failures.back().domain, WebError::kWebKitDomain);
    // A response handed elsewhere is no failure to show: the page stays.
    RunLoop::runFor(0.5);
    // Only the start and that one failure occur: no error page loads afterwards, unlike the failed
    // loads in the next test.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "fail 102"}));
    EXPECT_EQ(view->request()->url, server.url("/a"));
    EXPECT_EQ(eval("document.title"), "A");
}

// WebKit's own error page is replaced by ours (reason and address), loaded
// under the failed address without asking the navigation decision again.
TEST_F(WebKitEngineTest, AFailedLoadShowsAPageThatSaysWhy) {
    HangUpServer hangUp;
    ReservedPort refused;  // bound, never listening
    struct Case {
        const char* what;
        std::string url;
    };
    // Three ways a connection fails: a bound port with no listener, port 1, and a server that
    // closes without answering. Each must lead to the replacement error page.
    const Case cases[] = {
        {"refused", refused.url("/nothing.html")},
        {"a port WebKit does not use", "http://127.0.0.1:1/nothing.html"},
        {"closed unanswered", hangUp.url("/nothing.html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec->events.clear();
        // waitForEnd returns at the failure. The error page then loads as a second start and
        // finish pair.
        ASSERT_TRUE(waitForEnd([&] { view->loadRequest(WebRequest(c.url)); }));
        // Taken after the failure, so an unchanged count below shows the error page never went
        // through the navigation decision.
        const size_t asked = rec->asked.size();
        ASSERT_TRUE(RunLoop::runUntil([&] { return rec->events.size() == 4; }, kLoadTimeout))
            << ::testing::PrintToString(rec->events);
        EXPECT_EQ(rec->events[0], "start");
        EXPECT_EQ(rec->events[1].rfind("fail ", 0), 0u);
        EXPECT_EQ(rec->events[2], "start");
        EXPECT_EQ(rec->events[3], "finish");
        EXPECT_EQ(rec->asked.size(), asked);
        EXPECT_EQ(view->request()->url, c.url);
        // The error page's reason element must hold the failure's description, and its address
        // element the failed URL.
        EXPECT_EQ(eval("document.getElementById('reason').textContent"), rec->failures.back().description);
        EXPECT_EQ(eval("document.getElementById('address').textContent"), c.url);
    }
}

// onFail loads /b only on its first call, because std::exchange sets retried. The error page for
// the failed address must not cover that load: /b is shown and there is no address element.
TEST_F(WebKitEngineTest, ALoadStartedFromTheFailureIsNotCoveredByTheErrorPage) {
    bool retried = false;
    rec->onFail = [&](WebView& v, const WebError&) {
        if (!std::exchange(retried, true)) v.loadRequest(WebRequest(server.url("/b")));
    };
    rec->events.clear();
    ASSERT_TRUE(waitForEnd([&] { view->loadRequest(WebRequest("http://127.0.0.1:1/nothing.html")); }));
    // Waits for a finished load (/b's), then half a second more, so a late error page would have
    // had time to appear.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec->finished > 0; }, kLoadTimeout));
    RunLoop::runFor(0.5);
    EXPECT_EQ(view->request()->url, server.url("/b"));
    EXPECT_EQ(eval("document.body.textContent"), "page b");
    EXPECT_EQ(eval("document.getElementById('address') === null"), "true");
}

TEST_F(WebKitEngineTest, NavigationDecisionCanReadThePageBeingLeft) {
    // The policy may read the page shown before it answers.
    std::string bodyDuringDecision;
    // For /b only, the decision runs script in the page being left before it answers. The expected
    // innerHTML keeps kPageA's entity and tag.
    rec->decide = [&](WebView& v, const WebRequest& r, NavigationType) {
        if (r.url.find("/b") != std::string::npos)
            bodyDuringDecision =
                v.stringByEvaluatingJavaScriptFromString("document.getElementById('p').innerHTML");
        return true;
    };
    ASSERT_TRUE(waitForEnd([&] { eval("document.getElementById('link').click()"); }));
    EXPECT_EQ(bodyDuringDecision, "Hi &amp; <b>bye</b>");
    EXPECT_EQ(view->request()->url, server.url("/b"));
}

TEST_F(WebKitEngineTest, EmptyViewTellsItsAgent) {
    // This view has loaded nothing, yet it still runs scripts. Its navigator.userAgent is the
    // engine's default agent, and arithmetic comes back as text.
    auto empty = std::make_shared<WebView>(Rect(), std::make_unique<WebKitEngine>());
    EXPECT_EQ(empty->stringByEvaluatingJavaScriptFromString("navigator.userAgent"),
              WebKitEngine::of(*empty)->defaultUserAgent());
    EXPECT_EQ(empty->stringByEvaluatingJavaScriptFromString("6 * 7"), "42");
}

TEST_F(WebKitEngineTest, ScriptsAnswerAsText) {
    struct Case {
        const char* script;
        std::string expected;
    };
    // Numbers, strings and booleans come back as their script text. Undefined, an object, a thrown
    // error and a syntax error all give an empty string.
    const Case cases[] = {
        {"1 + 2", "3"},
        {"'con' + 'cat'", "concat"},
        {"2 > 1", "true"},
        {"unpacked_source=('abc'.toUpperCase());", "ABC"},
        {"document.getElementById('p').innerHTML", "Hi &amp; <b>bye</b>"},
        {"document.getElementsByTagName('html')[0].outerHTML.indexOf('<title>A</title>') > 0", "true"},
        {"undefined", ""},
        {"({a: 1})", ""},
        {"throw new Error('boom')", ""},
        {"this is not a script (", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(eval(c.script), c.expected);
    }
}

TEST_F(WebKitEngineTest, RegisteredAgentReachesScriptsAndServers) {
    // The default agent, read from a fresh engine, contains AppleWebKit and is the one the
    // fixture's view reports.
    const std::string own = WebKitEngine().defaultUserAgent();
    EXPECT_NE(own.find("AppleWebKit"), std::string::npos);
    EXPECT_EQ(eval("navigator.userAgent"), own);

    // Adds spaces, a colon and brackets to the default, which the isProductList cases below reject
    // outside a comment.
    const std::string agent = own + " Vidmarsh and udid:[0A1B2C3D-0000-4000-8000-000000000001]";
    UserDefaults::standard().registerDefaults({{"UserAgent", PlistValue(agent)}});
    // This view is made after the agent is registered. Its script value and its request header
    // must both carry the registered agent.
    auto tagged = std::make_shared<WebView>(Rect(0, 0, 320, 480), std::make_unique<WebKitEngine>());
    auto rec2 = std::make_shared<Recorder>();
    tagged->setDelegate(rec2);
    // Requests for /b made before this point are counted, so the newest one is the tagged view's.
    size_t before = server.requestsFor("/b").size();
    tagged->loadRequest(WebRequest(server.url("/b")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec2->ended() > 0; }, kLoadTimeout));
    EXPECT_EQ(tagged->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), agent);
    auto got = server.requestsFor("/b");
    ASSERT_GT(got.size(), before);
    EXPECT_EQ(got.back().header("User-Agent"), agent);
}

TEST_F(WebKitEngineTest, ViewsOwnAgentReplacesTheRegisteredOne) {
    struct Case {
        const char* what;
        std::string agent;
    };
    // Both agents, including one with quotes, a backslash and a script end tag, must reach
    // navigator.userAgent and the User-Agent header unchanged.
    const Case cases[] = {
        {"product tokens", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_8_3) AppleWebKit/537.31 Vidmarsh"},
        {"characters HTTP tokens refuse", "Agent/1.0 Vidmarsh and udid:[AB-CD] \"quoted\" \\ </script>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->setCustomUserAgent(c.agent);
        EXPECT_EQ(view->userAgent(), c.agent);
        size_t before = server.requestsFor("/b").size();
        ASSERT_TRUE(waitForEnd([&] { view->loadRequest(WebRequest(server.url("/b"))); }));
        EXPECT_EQ(eval("navigator.userAgent"), c.agent);
        auto got = server.requestsFor("/b");
        ASSERT_GT(got.size(), before);
        EXPECT_EQ(got.back().header("User-Agent"), c.agent);
    }
    // An empty custom agent returns the view to the engine's default.
    view->setCustomUserAgent("");
    EXPECT_EQ(view->userAgent(), WebKitEngine::of(*view)->defaultUserAgent());
}

TEST(WebKitUserAgentForm, OnlyProductsAndCommentsPassAsTheyAre) {
    struct Case {
        std::string agent;
        bool products;
    };
    // Accepted: product tokens (name/version or bare words) and parenthesised comments, which may
    // nest and hold brackets. Rejected: brackets outside a comment, an unclosed comment, a product
    // with an empty version, and the empty string.
    const Case cases[] = {
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15", true},
        {"A/1 Vidmarsh and udid", true},
        {"A/1 (udid:[x] (nested))", true},
        {"A/1 Vidmarsh and udid:[x]", false},
        {"A/1 x[y", false},
        {"A/1 (unclosed", false},
        {"A/ B", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WebKitEngine::isProductList(c.agent), c.products) << c.agent;
}

TEST_F(WebKitEngineTest, EngineOfAViewIsFoundForTheMirror) {
    // of() finds the WebKitEngine behind a view, whose widget is a WebKitWebView. For a view on a
    // HeadlessWebEngine it gives nullptr.
    WebKitEngine* engine = WebKitEngine::of(*view);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(WEBKIT_IS_WEB_VIEW(engine->widget()));
    auto headlessView = std::make_shared<WebView>(Rect(), std::make_unique<HeadlessWebEngine>());
    EXPECT_EQ(WebKitEngine::of(*headlessView), nullptr);
}

// Script results come back as JavaScriptCore values, so WebKit's script
// engine runs in the program's process as well: when its last context goes,
// the engine's teardown passes the sanitizer's checks of the test builds.
TEST(WebKitScriptEngine, ItsLastContextGoesWithoutStoppingTheProgram) {
    // Two rounds, so a context is created again after the last one was released. The length -1
    // tells jsc_context_evaluate the script ends at its NUL, and the mapped array's length is 3.
    for (int round = 0; round < 2; ++round) {
        JSCContext* context = jsc_context_new();
        JSCValue* value = jsc_context_evaluate(context, "[1, 2, 3].map(n => ({n})).length", -1);
        EXPECT_EQ(jsc_value_to_int32(value), 3);
        g_object_unref(value);
        g_object_unref(context);
    }
}

}  // namespace
}  // namespace tdl
