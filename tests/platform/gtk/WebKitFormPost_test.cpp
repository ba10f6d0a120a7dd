// Form POSTs through the WebKitGTK engine, against a loopback server that
// records what it receives: a POST the program loads goes out with its
// fields, is decided as that POST, and a request a form cannot carry fails
// instead of loading something else. Needs a display (Xvfb in the test run).
#include "platform/gtk/WebKitFormPost.h"

#include <gtk/gtk.h>

#include "platform/gtk/WebKitEngine.h"
#include "platform/net/FetchRequest.h"
#include "tests/platform/web/WebTestSupport.h"

namespace tdl {
namespace {

using webtest::html;
using webtest::Recorder;
using Fields = WebRequest::FormFields;

// Seconds any wait here allows. The first load in SetUp also turns a miss into a skip.
constexpr double kLoadTimeout = 60;

// Form f's field name and value use character references that the page-post test expects decoded.
// There is also an empty field. Form w posts to the same address but targets _blank.
constexpr const char* kPage =
    "<html><head><title>Form</title></head><body>"
    "<form id='f' action='/echo' method='post'>"
    "<input name='who &amp; what' value='a=b &amp; c &quot;d&quot; &#39;e&#39; caf&#233; +1%'>"
    "<input name='empty' value=''>"
    "</form>"
    "<form id='w' action='/echo' method='post' target='_blank'><input name='to' value='a new window'></form>"
    "</body></html>";

// Builds the kind of POST the program loads: fields url-encoded by FetchRequest::formEncode, with
// the matching Content-Type.
WebRequest post(const std::string& url, const Fields& fields) {
    WebRequest r(url);
    r.method = "POST";
    r.body = FetchRequest::formEncode(fields);
    r.setHeader("Content-Type", "application/x-www-form-urlencoded");
    return r;
}

// Decodes a url-encoded body through WebRequest::formFields. A body that does not parse becomes
// the pair {not, form-encoded}, so it never compares equal to the fields a case expects.
Fields fieldsOf(const std::string& body) {
    WebRequest r;
    r.body = body;
    return r.formFields().value_or(Fields{{"not", "form-encoded"}});
}

class WebKitFormPostTest : public ::testing::Test {
  protected:
    // gtk_init_check runs only when GTK is not already initialised. A failure skips every test in
    // SetUp.
    static void SetUpTestSuite() { gtkReady = gtk_is_initialized() || gtk_init_check(); }

    void SetUp() override {
        if (!gtkReady) GTEST_SKIP() << "GTK cannot open a display here; the WebKit engine needs one";
        webtest::waitUntilServing(server);
        server.get("/page", html(kPage));
        // /echo answers every POST with a page titled "posted". Bodies are checked through the
        // server's recorded requests instead.
        server.post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><head><title>posted</title></head><body></body></html>", "text/html");
            (void)req;
        });
        view = std::make_shared<WebView>(Rect(0, 0, 320, 480), std::make_unique<WebKitEngine>());
        view->setDelegate(rec);
        if (!waitForEnd([&] { view->loadRequest(WebRequest(server.url("/page"))); }))
            GTEST_SKIP() << "WebKit did not load a loopback page within " << kLoadTimeout << " s";
    }

    void TearDown() override {
        view.reset();
        RunLoop::drain();
    }

    bool waitForEnd(const std::function<void()>& action) {
        size_t before = rec->ended();
        action();
        return RunLoop::runUntil([&] { return rec->ended() > before; }, kLoadTimeout);
    }
    // Tells the form page ("Form") apart from the answer to a post ("posted").
    std::string title() { return view->stringByEvaluatingJavaScriptFromString("document.title"); }

    static inline bool gtkReady = false;
    TemporaryContainer container;
    LoopbackServer server;
    std::shared_ptr<WebView> view;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

TEST_F(WebKitFormPostTest, LoadedPostSendsItsFieldsAndIsDecidedAsThatPost) {
    struct Case {
        const char* what;
        Fields fields;
    };
    // Cases cover separators, quoting, non-ASCII text, empty and repeated names, and an empty
    // list. Each must arrive decoded exactly as given.
    const Case cases[] = {
        {"separators and spaces", {{"a&b", "c=d"}, {"sp ace", " lead and trail "}, {"plus", "1+1=2"}}},
        {"quotes and markup", {{"q\"uote", "it's \"quoted\""}, {"tag", "</textarea><script>x()</script>"}}},
        {"non-ASCII", {{"café", "naïve — 日本語"}, {"emoji", "\xF0\x9F\x8E\xAC"}}},
        {"empty, repeated and charset names", {{"empty", ""}, {"k", "1"}, {"k", "2"}, {"_charset_", ""}}},
        {"no fields", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that exactly one /echo request is expected.
        server.clearRequests();
        const size_t asked = rec->asked.size();
        WebRequest request = post(server.url("/echo"), c.fields);
        ASSERT_TRUE(waitForEnd([&] { view->loadRequest(request); }));
        EXPECT_EQ(rec->events.back(), "finish");
        EXPECT_EQ(title(), "posted");

        auto got = server.requestsFor("/echo");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, "POST");
        EXPECT_EQ(got[0].header("Content-Type"), "application/x-www-form-urlencoded");
        // Compared after decoding, so the check is on names and values and not on how the engine
        // encoded them.
        EXPECT_EQ(fieldsOf(got[0].body), c.fields) << got[0].body;

        // Decided once, as the POST the program asked for.
        ASSERT_EQ(rec->asked.size(), asked + 1);
        EXPECT_EQ(rec->asked.back().url, request.url);
        EXPECT_EQ(rec->asked.back().method, "POST");
        EXPECT_EQ(rec->asked.back().type, NavigationType::Other);
        ASSERT_TRUE(view->request());
        EXPECT_EQ(view->request()->method, "POST");
        EXPECT_EQ(view->request()->body, request.body);
    }
}

// The page reached by a POST is reloaded. The decision must see type FormResubmitted with the same
// method and fields, and the server must receive the body a second time.
TEST_F(WebKitFormPostTest, ReloadOfAPostedPageIsDecidedWithItsBody) {
    const Fields fields{{"a b", "c&d"}};
    ASSERT_TRUE(waitForEnd([&] { view->loadRequest(post(server.url("/echo"), fields)); }));
    std::optional<WebRequest> decided;
    rec->decide = [&](WebView&, const WebRequest& r, NavigationType) {
        decided = r;
        return true;
    };
    ASSERT_TRUE(waitForEnd([&] { view->reload(); }));
    ASSERT_TRUE(decided);
    EXPECT_EQ(rec->asked.back().type, NavigationType::FormResubmitted);
    EXPECT_EQ(decided->method, "POST");
    EXPECT_EQ(fieldsOf(decided->body), fields);
    auto got = server.requestsFor("/echo");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(fieldsOf(got[1].body), fields);
}

TEST_F(WebKitFormPostTest, RefusedPostSendsNothing) {
    // Refuses every POST. The program's POST is asked, yet /echo gets nothing and the form page
    // stays.
    rec->decide = [](WebView&, const WebRequest& r, NavigationType) { return r.method != "POST"; };
    view->loadRequest(post(server.url("/echo"), {{"a", "1"}}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec->asked.back().method == "POST"; }, kLoadTimeout));
    RunLoop::runFor(0.5);
    EXPECT_TRUE(server.requestsFor("/echo").empty());
    EXPECT_EQ(title(), "Form");
    // The page being left holds no trace of the generated form.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("String(document.forms.length)"), "2");
}

TEST_F(WebKitFormPostTest, StoppedPostIsNeitherAskedNorSent) {
    const size_t asked = rec->asked.size();
    // Stopped straight after loadRequest, so neither the decision nor the request happens.
    view->loadRequest(post(server.url("/echo"), {{"a", "1"}}));
    view->stopLoading();
    RunLoop::runFor(1);
    EXPECT_EQ(rec->asked.size(), asked);
    EXPECT_TRUE(server.requestsFor("/echo").empty());
    EXPECT_EQ(title(), "Form");

    // The page's own form to the same address is not taken for the stopped one.
    RunLoop::runFor(WebKitFormPost::kCancelledLifetime);
    ASSERT_TRUE(
        waitForEnd([&] { view->stringByEvaluatingJavaScriptFromString("document.forms.f.submit()"); }));
    EXPECT_EQ(title(), "posted");
    ASSERT_EQ(server.requestsFor("/echo").size(), 1u);
    EXPECT_EQ(rec->asked.back().type, NavigationType::FormSubmitted);
}

TEST_F(WebKitFormPostTest, RequestsAFormCannotCarryFailAndLoadNothing) {
    struct Case {
        const char* what;
        WebRequest request;
        int code;
    };
    // Each request starts as a form POST, then has its body or Content-Type replaced.
    WebRequest json = post(server.url("/echo"), {});
    json.body = R"({"a": 1})";
    json.setHeader("Content-Type", "application/json");
    WebRequest multipart = post(server.url("/echo"), {{"a", "1"}});
    multipart.setHeader("Content-Type", "multipart/form-data; boundary=x");
    WebRequest latin1 = post(server.url("/echo"), {});
    // A percent-escape that decodes to a byte that is not UTF-8 on its own.
    latin1.body = "name=caf%E9";
    const Case cases[] = {
        {"JSON body", json, WebError::kUnsupportedRequestBody},
        {"multipart body", multipart, WebError::kUnsupportedRequestBody},
        {"bytes that are not UTF-8", latin1, WebError::kUnsupportedRequestBody},
        {"file address", post("file:///etc/hostname", {{"a", "1"}}), WebError::kUnsupportedURL},
        {"relative address", post("/echo", {{"a", "1"}}), WebError::kUnsupportedURL},
    };
    // Each case gives a start and a network-domain failure with its code and a non-empty
    // description. It is never asked, and the form page stays shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec->events.clear();
        const size_t asked = rec->asked.size();
        ASSERT_TRUE(waitForEnd([&] { view->loadRequest(c.request); }));
        EXPECT_EQ(rec->events, (std::vector<std::string>{"start", "fail " + std::to_string(c.code)}));
        EXPECT_EQ(rec->failures.back().domain, WebError::kNetworkDomain);
        EXPECT_FALSE(rec->failures.back().description.empty());
        EXPECT_EQ(rec->asked.size(), asked);
        EXPECT_EQ(title(), "Form");
    }
    // After all the cases, /echo has still received nothing.
    RunLoop::runFor(0.5);
    EXPECT_TRUE(server.requestsFor("/echo").empty());
}

TEST_F(WebKitFormPostTest, PagesOwnPostIsDecidedWithItsBodyAndCanBeLoadedAgain) {
    // As the browser does when a site rule found nothing: the form's own
    // navigation is refused and the request it was decided with is loaded.
    std::optional<WebRequest> decided;
    // Only FormSubmitted navigations are diverted. The decision keeps the request, stops the
    // page's navigation, loads the same request itself and refuses. That load is asked again as
    // Other.
    rec->decide = [&](WebView& v, const WebRequest& r, NavigationType type) {
        if (type != NavigationType::FormSubmitted) return true;
        decided = r;
        v.stopLoading();
        v.loadRequest(r);
        return false;
    };
    const size_t asked = rec->asked.size();
    ASSERT_TRUE(
        waitForEnd([&] { view->stringByEvaluatingJavaScriptFromString("document.forms.f.submit()"); }));
    EXPECT_EQ(title(), "posted");

    // kPage's form f fields, with their character references decoded.
    const Fields expected{{"who & what", "a=b & c \"d\" 'e' café +1%"}, {"empty", ""}};
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->method, "POST");
    EXPECT_EQ(fieldsOf(decided->body), expected) << decided->body;
    auto got = server.requestsFor("/echo");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(fieldsOf(got[0].body), expected) << got[0].body;
    // The page's navigation, then the program's load of it: nothing more.
    ASSERT_EQ(rec->asked.size(), asked + 2);
    EXPECT_EQ(rec->asked.back().type, NavigationType::Other);
    EXPECT_EQ(rec->asked.back().method, "POST");
}

// Form w targets a new window, yet it is posted in this view. It is asked once as FormSubmitted,
// and the view's request becomes that POST.
TEST_F(WebKitFormPostTest, FormForANewWindowIsPostedInThisView) {
    const size_t asked = rec->asked.size();
    ASSERT_TRUE(
        waitForEnd([&] { view->stringByEvaluatingJavaScriptFromString("document.forms.w.submit()"); }));
    EXPECT_EQ(title(), "posted");
    auto got = server.requestsFor("/echo");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(fieldsOf(got[0].body), (Fields{{"to", "a new window"}})) << got[0].body;
    // Asked once, as the page's form; loading it here is not asked again.
    ASSERT_EQ(rec->asked.size(), asked + 1);
    EXPECT_EQ(rec->asked.back().type, NavigationType::FormSubmitted);
    EXPECT_EQ(rec->asked.back().method, "POST");
    EXPECT_EQ(view->request()->method, "POST");
}

}  // namespace
}  // namespace tdl
