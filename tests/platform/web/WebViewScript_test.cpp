// Script evaluation in the headless engine: plain scripts, the page's
// document and the navigator, errors, and the user agent a web view uses.
#include "tests/platform/web/WebTestSupport.h"

namespace tdl {
namespace {

using webtest::html;
using webtest::Recorder;
using webtest::waitForLoadEnd;

// A page built to test serialisation: whitespace inside the title, a script holding <, > and
// "</p>", entities, a single-quoted attribute containing double quotes, relative src values, a
// comment, and a pre that starts with a newline.
constexpr const char* kPage =
    "<!DOCTYPE html><html><head><title> The\n  Title </title>"
    "<script>if (a < b && c > d) { x = \"</p>\"; }</script></head>"
    "<body><p class=\"x y\" id=\"intro\">Hi &amp; <b>bye</b> 1 &lt; 2</p>"
    "<img src=\"img/a.png\" alt='say \"hi\"'><br>"
    "<embed src=\"/media/first.swf\"><embed src=\"media/clip.mp4?x=1&amp;y=2\">"
    "<!-- note --><pre>\nline</pre></body></html>";

class WebViewScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        webtest::waitUntilServing(server);
        server.get("/dir/page.html", html(kPage));
        server.get("/other", html("<html><body>other</body></html>"));
    }
    std::shared_ptr<WebView> loadedView() {
        auto view = std::make_shared<WebView>(Rect(0, 0, 320, 480));
        view->setDelegate(rec);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. On a timeout the view is still returned.
        EXPECT_TRUE(
            waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url("/dir/page.html"))); }));
        return view;
    }

    TemporaryContainer container;
    LoopbackServer server;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

TEST_F(WebViewScriptTest, ScriptValuesComeBackAsText) {
    auto view = loadedView();
    struct Case {
        const char* script;
        std::string expected;
    };
    const Case cases[] = {
        {"1 + 2", "3"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"7 / 2", "3.5"},
        {"'con' + 'cat'", "concat"},
        {"'multi\\nline'", "multi\nline"},
        {"'\\u00e9t\\u00e9'", "\xC3\xA9t\xC3\xA9"},
        {"2 > 1", "true"},
        {"[1, 2, 3].map(function (n) { return n * 2; }).join(',')", "2,4,6"},
        {"var s = 'a-b-c'; s.split('-').reverse().join('')", "cba"},
        {"unpacked_source=('abc'.toUpperCase());", "ABC"},
        // Values that are not strings, numbers or booleans give nothing.
        {"undefined", ""},
        {"null", ""},
        {"({a: 1})", ""},
        {"var declared = 5", ""},
        // Errors give nothing.
        {"throw new Error('boom')", ""},
        {"this is not a script (", ""},
        {"missingFunction()", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(c.script), c.expected);
    }
}

TEST_F(WebViewScriptTest, PackedScriptUnpacks) {
    // The usual self-extracting form: a dictionary-substitution function
    // applied to a packed text; assigning it evaluates to the unpacked source.
    const std::string packed =
        "function(p,a,c,k,e,d){e=function(c){return "
        "c.toString(36)};if(!''.replace(/^/,String)){while(c--){d[c."
        "toString(a)]=k[c]||c.toString(a)}k=[function(e){return "
        "d[e]}];e=function(){return'\\\\w+'};c=1};while(c--){"
        "if(k[c]){p=p.replace(new RegExp('\\\\b'+e(c)+'\\\\b','g'),k[c])}}return p}('0 "
        "1=\"2://3.4/5.6\";',7,7,"
        "'var|file|http|media|example|clip|mp4'.split('|'),0,{}))";
    // The script assigns the call's result, and the value of that assignment is the returned
    // string.
    auto view = loadedView();
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("unpacked_source=(" + packed + ";"),
              "var file=\"http://media.example/clip.mp4\";");
}

TEST_F(WebViewScriptTest, DocumentSerialisesTheLoadedPage) {
    auto view = loadedView();
    // In the serialised body, the alt attribute is re-quoted with double quotes and its inner
    // quotes become &quot;. The newline that opens the pre is dropped.
    const std::string body =
        "<p class=\"x y\" id=\"intro\">Hi &amp; <b>bye</b> 1 &lt; 2</p>"
        "<img src=\"img/a.png\" alt=\"say &quot;hi&quot;\"><br>"
        "<embed src=\"/media/first.swf\"><embed src=\"media/clip.mp4?x=1&amp;y=2\">"
        "<!-- note --><pre>line</pre>";
    // The head is serialised with the script's text unescaped and the title's whitespace kept.
    const std::string head =
        "<head><title> The\n  Title </title>"
        "<script>if (a < b && c > d) { x = \"</p>\"; }</script></head>";
    struct Case {
        const char* script;
        std::string expected;
    };
    // document.title collapses whitespace, so " The\n  Title " becomes "The Title". getAttribute
    // returns the src as written with &amp; decoded, while .src resolves it against
    // /dir/page.html.
    const Case cases[] = {
        {"document.body.innerHTML", body},
        {"document.getElementsByTagName('html')[0].outerHTML",
         "<html>" + head + "<body>" + body + "</body></html>"},
        {"document.documentElement.outerHTML", "<html>" + head + "<body>" + body + "</body></html>"},
        {"document.title", "The Title"},
        {"document.getElementsByTagName('P')[0].textContent", "Hi & bye 1 < 2"},
        {"document.getElementById('intro').tagName", "P"},
        {"document.getElementsByClassName('y').length", "1"},
        {"document.getElementsByTagName('embed').length", "2"},
        {"var e = document.getElementsByTagName('embed'); e[e.length - 1].getAttribute('src')",
         "media/clip.mp4?x=1&y=2"},
        {"document.getElementsByTagName('embed')[1].src", server.url("/dir/media/clip.mp4?x=1&y=2")},
        {"document.getElementsByTagName('img')[0].src", server.url("/dir/img/a.png")},
        {"document.getElementsByTagName('img')[0].getAttribute('missing') === null", "true"},
        {"document.body.getElementsByTagName('b')[0].innerHTML", "bye"},
        {"document.getElementsByTagName('video').length", "0"},
        {"location.href", server.url("/dir/page.html")},
        {"window.location.pathname", "/dir/page.html"},
        {"document.URL", server.url("/dir/page.html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(c.script), c.expected);
    }
}

TEST_F(WebViewScriptTest, ScriptStateLastsForOnePage) {
    auto view = loadedView();
    // A var declaration evaluates to nothing, but its variable is kept for later calls on the same
    // page.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("var kept = 41;"), "");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("kept + 1"), "42");
    ASSERT_TRUE(waitForLoadEnd(*rec, [&] { view->loadRequest(WebRequest(server.url("/other"))); }));
    // The new page starts with fresh script state.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("typeof kept"), "undefined");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "other");
}

TEST_F(WebViewScriptTest, ScriptsSeeThePageShownWhileTheNextLoads) {
    server.get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("<html><body>slow</body></html>", "text/html");
    });
    auto view = loadedView();
    view->loadRequest(WebRequest(server.url("/slow")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    // While /slow is blocked, scripts still run against the page already shown.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.getElementById('intro').tagName"), "P");
    server.release();
    // finished reaches 2: loadedView's load plus /slow.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec->finished == 2; }, 20));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "slow");
}

TEST_F(WebViewScriptTest, EmptyViewEvaluatesAgainstABlankPage) {
    auto view = std::make_shared<WebView>();
    // A view that has loaded nothing still evaluates scripts, against an empty html, head and
    // body.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("6 * 7"), "42");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "");
    EXPECT_EQ(
        view->stringByEvaluatingJavaScriptFromString("document.getElementsByTagName('html')[0].outerHTML"),
        "<html><head></head><body></body></html>");
    // Scripts see the same agent the view reports.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), view->userAgent());
}

TEST_F(WebViewScriptTest, RegisteredAgentIsUsedForScriptsAndRequests) {
    const std::string defaultAgent = WebView::defaultUserAgent();
    ASSERT_FALSE(defaultAgent.empty());
    EXPECT_EQ(std::make_shared<WebView>()->userAgent(), defaultAgent);

    const std::string agent = defaultAgent + " Vidmarsh and udid:[0A1B2C3D-0000-4000-8000-000000000001]";
    // The registered agent applies to views created afterwards. loadedView makes its view after
    // this call, and its request carries the agent.
    UserDefaults::standard().registerDefaults({{"UserAgent", PlistValue(agent)}});
    auto view = loadedView();
    EXPECT_EQ(view->userAgent(), agent);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), agent);
    auto got = server.requestsFor("/dir/page.html");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("User-Agent"), agent);
    // The engine's own agent ignores the registration.
    EXPECT_EQ(WebView::defaultUserAgent(), defaultAgent);

    // A view's own agent replaces it for that view only.
    view->setCustomUserAgent("Desktop/1.0");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Desktop/1.0");
    EXPECT_EQ(std::make_shared<WebView>()->userAgent(), agent);
    // Clearing the custom agent returns this view to the engine's default agent, not to the
    // registered one.
    view->setCustomUserAgent("");
    EXPECT_EQ(view->userAgent(), defaultAgent);
}

TEST_F(WebViewScriptTest, FactoryChoosesTheEngineOfNewViews) {
    int made = 0;
    // Each new WebView calls the factory once, which the made counter shows.
    setWebEngineFactory([&] {
        ++made;
        return std::make_unique<HeadlessWebEngine>();
    });
    auto view = std::make_shared<WebView>();
    EXPECT_EQ(made, 1);
    EXPECT_NE(dynamic_cast<HeadlessWebEngine*>(&view->engine()), nullptr);
    // After the factory is reset, new views still get a headless engine, and the counting factory
    // is no longer called.
    setWebEngineFactory(nullptr);
    auto plain = std::make_shared<WebView>();
    EXPECT_EQ(made, 1);
    EXPECT_NE(dynamic_cast<HeadlessWebEngine*>(&plain->engine()), nullptr);
}

}  // namespace
}  // namespace tdl
