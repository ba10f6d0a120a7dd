// Site rules of the host list: when a rule applies, the marker function,
// replacements, GET and POST fetches (fixed fields, address parts, a page
// form), packed scripts, the embed video host, the lecture player page and
// the partner retry; badly shaped lists.
#include "browser/HostList.h"
#include "browser/HostRule.h"
#include "browser/TextReplace.h"
#include "tests/browser/BrowserTestSupport.h"

namespace tdl::testing {
namespace {

PlistValue pairs(std::vector<std::pair<std::string, std::string>> list, const char* a = "first",
                 const char* b = "second") {
    PlistValue::Array out;
    for (auto& [x, y] : list)
        out.push_back(PlistValue(PlistValue::Dict{{a, PlistValue(x)}, {b, PlistValue(y)}}));
    return PlistValue(std::move(out));
}

// The expected values fix the rule: the cut starts at the first marker and ends after the next
// second marker that follows it. A second marker that comes before the first one is ignored, and a
// missing marker on either side gives an empty string. For example, "x[1] y[2]" gives "[1]" and
// not "[1] y[2]".
TEST(MarkerFunction, CutsFromTheFirstMarkerThroughTheNextSecond) {
    struct Case {
        std::string source, first, second, expected;
    };
    for (const Case& c : std::vector<Case>{
             {"a file=X.mp4 b", "file=", ".mp4", "file=X.mp4"},
             {"end.mp4 then start file=", "file=", ".mp4", ""},
             {"no markers here", "file=", ".mp4", ""},
             {"file= but no end", "file=", ".mp4", ""},
             {"x[1] y[2]", "[", "]", "[1]"},
             {"", "a", "b", ""},
         }) {
        // The source is streamed on failure so a failing case can be told apart from the rest of
        // the table.
        EXPECT_EQ(siteView::getSubstring(c.source, c.first, c.second), c.expected) << c.source;
    }
}

// Replacement text is not searched again: "aaa" with "a" replaced by "aa" gives six letters, not a
// loop that keeps growing. An empty search string returns the input unchanged.
TEST(Replacements, OnePassLeftToRightAndAnEmptySearchChangesNothing) {
    EXPECT_EQ(replaceAll("a.mp4 b.mp4", ".mp4", ".mp4.php"), "a.mp4.php b.mp4.php");
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("text", "", "x"), "text");
    EXPECT_EQ(replaceAll("&amp;&amp;", "&amp;", "&"), "&&");
}

// With an empty rule, an address whose path ends in .mp4 does not apply, but a page whose query
// names .mp4 or .m4v does. canBeMp4 set to true lets a plain .mp4 path apply. hasWord must occur
// in the address, and an empty hasWord matches nothing. A canBeMp4 of the wrong type counts as
// absent.
TEST(HostRuleShape, WhenARuleApplies) {
    struct Case {
        PlistValue::Dict rule;
        std::string address;
        bool applies;
    };
    const std::vector<Case> cases = {
        {{}, "http://h/watch?v=1", true},
        {{}, "http://h/v/file.mp4", false},
        {{}, "http://h/v/page.php?f=file.mp4", true},
        {{}, "http://h/v/page.asp?file.m4v", true},
        {{{"canBeMp4", PlistValue(true)}}, "http://h/v/file.mp4", true},
        {{{"hasWord", PlistValue("/v/")}}, "http://h/v/file.mp4", true},
        {{{"hasWord", PlistValue("/x/")}}, "http://h/v/file.mp4", false},
        {{{"hasWord", PlistValue("")}}, "http://h/v/file.mp4", false},
        {{{"canBeMp4", PlistValue("not a boolean")}}, "http://h/v/file.mp4", false},
    };
    // Each case builds its rule afresh through HostRule::from, so no state carries over from one
    // address to the next.
    for (const Case& c : cases)
        EXPECT_EQ(HostRule::from(PlistValue(c.rule)).appliesTo(c.address), c.applies) << c.address;
}

// Each postKeys entry takes its value either from an address part (loc) or from a fixed defValue.
// Entries that have neither, that lack a string key, or that are not dictionaries are dropped. The
// fields that remain keep the order of the list.
TEST(HostRuleShape, PostFieldsFromAddressPartsAndFixedValues) {
    PlistValue::Array keys;
    auto key = [&keys](PlistValue::Dict d) { keys.push_back(PlistValue(std::move(d))); };
    // loc counts from the host part. The address below splits into "http:", "", "host", "first",
    // "second?q=1", so loc 0 picks "host" and loc 2 picks "second?q=1", query included.
    key({{"key", PlistValue("second")}, {"loc", PlistValue(2)}});
    key({{"key", PlistValue("host")}, {"loc", PlistValue(0)}});
    key({{"key", PlistValue("mode")}, {"defValue", PlistValue("fast")}});
    // A negative loc gives no field.
    key({{"key", PlistValue("negative")}, {"loc", PlistValue(-1)}});
    // 2^40 is far past the number of parts, so this key gives no field either.
    key({{"key", PlistValue("huge")}, {"loc", PlistValue(int64_t(1) << 40)}});
    key({{"key", PlistValue("neither")}});
    key({{"loc", PlistValue(1)}});  // no key
    keys.push_back(PlistValue("not a dictionary"));
    key({{"key", PlistValue(7)}, {"defValue", PlistValue("x")}});  // key of the wrong type
    HostRule rule = HostRule::from(PlistValue(PlistValue::Dict{{"postKeys", PlistValue(keys)}}));
    auto fields = rule.postFields("http://host/first/second?q=1");
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                          {"second", "second?q=1"}, {"host", "host"}, {"mode", "fast"}}));
    // Splitting on "/" keeps the empty part between the scheme's two slashes, which is why the
    // host sits at index 2.
    EXPECT_EQ(HostRule::addressParts("https://h/a"), (std::vector<std::string>{"https:", "", "h", "a"}));
}

// Values of the wrong type count as absent, and the rest of the list is still read. The string
// "YES" is taken as true. A non-dictionary disabledHosts and an array of mimeTypes leave both
// empty, and a host whose value is a number has no rule. Inside a rule, urlSubstrings that is not
// an array is empty.
TEST(HostRuleShape, ABadlyShapedListCountsAsAbsent) {
    PlistValue::Dict list{
        {"showAdInBrowser", PlistValue("YES")},
        {"disabledHosts", PlistValue("not a dictionary")},
        {"mimeTypes", PlistValue(PlistValue::Array{})},
        {"host.example", PlistValue(5)},
        {"rule.example",
         PlistValue(PlistValue::Dict{{"urlSubstrings", PlistValue("no array")},
                                     {"stripStrings", pairs({{"a", "b"}}, "string", "withString")},
                                     {"packedKeys", PlistValue(PlistValue::Array{PlistValue(3)})}})}};
    HostList hosts = HostList::from(PlistValue(list));
    EXPECT_TRUE(hosts.showAdInBrowser);
    EXPECT_TRUE(hosts.disabledHosts.empty());
    EXPECT_TRUE(hosts.mimeTypes.empty());
    EXPECT_FALSE(hosts.ruleForHost("host.example"));
    const HostRule* rule = hosts.ruleForHost("rule.example");
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->urlSubstrings.empty());
    // The numeric packedKeys entry still takes a slot, so the count is 1, but the slot itself
    // tests false.
    ASSERT_EQ(rule->packedKeys.size(), 1u);
    EXPECT_FALSE(rule->packedKeys[0]);
    EXPECT_EQ(rule->stripStrings.size(), 1u);
    // An empty value yields a list whose present flag is false.
    EXPECT_FALSE(HostList::from(PlistValue()).present);
}

class SiteRules : public BrowserTest {
  protected:
    void rule(PlistValue::Dict r) { useHostList({{"127.0.0.1", PlistValue(std::move(r))}}); }
    // A page that names a media address between "file=" and ".mp4".
    std::string pageNaming(const std::string& path) {
        return "<p>player file=" + server.url(path) + " end</p>";
    }
    static PlistValue::Dict cutFileMp4() {
        return {{"urlSubstrings", pairs({{"file=", ".mp4"}})},
                {"stripStrings", pairs({{"file=", ""}}, "string", "withString")}};
    }
};

// The tapped address is a .php page with a query, so the rule applies. The screen holds the
// extracted media address, and trueVideoLink keeps the page it came from, which Go To Link then
// loads.
TEST_F(SiteRules, GetRuleLoadsTheExtractedAddressAndGoToLinkReturnsToThePage) {
    server.get("/watch.php", servePage(pageNaming("/media/movie.mp4")));
    launchBrowser();
    rule(cutFileMp4());
    tapLink("/watch.php?v=1");
    EXPECT_EQ(sheetButtons(), fullSheet());
    EXPECT_EQ(screen->string(), server.url("/media/movie.mp4"));
    EXPECT_EQ(screen->trueVideoLink(), server.url("/watch.php?v=1"));
    // The page was fetched by the rule, not shown.
    EXPECT_EQ(server.requestsFor("/watch.php").size(), 1u);
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Go To Link"));
    waitForPage();
    EXPECT_EQ(current(), server.url("/watch.php?v=1"));
}

// When the cut yields nothing, no sheet opens. The page is requested twice, once by the rule's own
// fetch and once by the normal navigation.
TEST_F(SiteRules, NothingExtractedLoadsThePageItselfOnce) {
    server.get("/empty.php", servePage("<p>no player</p>"));
    launchBrowser();
    rule(cutFileMp4());
    tapLink("/empty.php");
    EXPECT_TRUE(sheetButtons().empty());
    EXPECT_EQ(current(), server.url("/empty.php"));
    EXPECT_EQ(server.requestsFor("/empty.php").size(), 2u);  // the rule's fetch, then the page
}

// The first POST carries only the rule's postKeys. The second is the user's form, read back
// through formFields to show that ampersands, equals signs, quotes, non-ASCII text and an empty
// value survive the encoding. The page stays a POST.
TEST_F(SiteRules, NothingExtractedPostsTheUsersFormOnce) {
    server.post("/search.php", servePage("<p>no player</p>"));
    launchBrowser();
    PlistValue::Dict r = cutFileMp4();
    r["reqPost"] = PlistValue(true);
    r["postKeys"] = PlistValue(PlistValue::Array{
        PlistValue(PlistValue::Dict{{"key", PlistValue("op")}, {"defValue", PlistValue("rule")}})});
    rule(r);
    const WebRequest::FormFields fields{{"q & a", "a & b = \"c\" café"}, {"empty", ""}};
    engine().submitForm("/search.php", "POST", fields);
    waitForPage();
    auto posts = server.requestsFor("/search.php");
    ASSERT_EQ(posts.size(), 2u);  // the rule's fetch, then the user's form
    EXPECT_EQ(posts[0].body, "op=rule");
    WebRequest got;
    got.body = posts[1].body;
    EXPECT_EQ(got.formFields(), fields) << posts[1].body;
    EXPECT_EQ(current(), server.url("/search.php"));
    EXPECT_EQ(web->request()->method, "POST");
}

// Both markers are stripped, leaving "/loop.php?again=". That address is on the rule's host, yet
// it is loaded directly: two requests in all, the rule's fetch and the load of the extracted
// address.
TEST_F(SiteRules, ARuleLeadingBackToARulePageExtractsOnce) {
    // The "media" address is itself a page of the rule's host: it is not extracted again.
    server.get("/loop.php", servePage("<p>file=" + server.url("/loop.php?again=") + ".mp4 </p>"));
    launchBrowser();
    rule({{"urlSubstrings", pairs({{"file=", ".mp4"}})},
          {"stripStrings", pairs({{"file=", ""}, {".mp4", ""}}, "string", "withString")}});
    tapLink("/loop.php");
    EXPECT_EQ(server.requestsFor("/loop.php").size(), 2u);
    EXPECT_EQ(current(), server.url("/loop.php?again="));
}

TEST_F(SiteRules, PostRulePostsAddressPartsAndFixedValues) {
    server.post("/a/b.php", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(pageNaming("/p/posted.mp4"), "text/html");
    });
    launchBrowser();
    PlistValue::Dict r = cutFileMp4();
    r["reqPost"] = PlistValue(true);
    r["postKeys"] = PlistValue(PlistValue::Array{
        PlistValue(PlistValue::Dict{{"key", PlistValue("id")}, {"loc", PlistValue(2)}}),
        PlistValue(PlistValue::Dict{{"key", PlistValue("op")}, {"defValue", PlistValue("download")}})});
    rule(r);
    tapLink("/a/b.php");
    auto posts = server.requestsFor("/a/b.php");
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, "id=b.php&op=download");
    EXPECT_EQ(screen->string(), server.url("/p/posted.mp4"));
}

// With hasRandom, the rule posts the inputs of the form named by form_id on the page being left.
// The input without a name is left out of the body.
TEST_F(SiteRules, RandomFormRulePostsThePageFormOrLetsThePageLoad) {
    server.get("/form.html", servePage(R"(<form name="dl" action="/f.php"><input name="rand" value="r42">)"
                                       R"(<input name="op" value="go"><input value="unnamed"></form>)"));
    server.get("/plain.html", servePage("<p>nothing random</p>"));
    server.get("/f.php", servePage("<p>the page</p>"));
    server.post("/f.php", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(pageNaming("/r/random.mp4"), "text/html");
    });
    launchBrowser();
    PlistValue::Dict r = cutFileMp4();
    r["reqPost"] = PlistValue(true);
    r["hasRandom"] = PlistValue(true);
    r["form_id"] = PlistValue("dl");
    rule(r);
    // The page being left has no "rand": nothing is fetched, the page loads.
    tapLink("/plain.html");
    tapLink("/f.php");
    // Exactly one request, and it is a GET: the normal load, with no fetch by the rule.
    EXPECT_TRUE(server.requestsFor("/f.php").size() == 1 && server.requestsFor("/f.php")[0].method == "GET");
    EXPECT_EQ(current(), server.url("/f.php"));
    // From the page with the form: its inputs are posted.
    tapLink("/form.html");
    // Clears the requests so that only the POST made by the next tap is counted.
    server.clearRequests();
    tapLink("/f.php");
    auto posts = server.requestsFor("/f.php");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, "rand=r42&op=go");
    EXPECT_EQ(screen->string(), server.url("/r/random.mp4"));
}

// The text between the packedKeys markers is run in a separate interpreter. Its result, "src="
// followed by the media address, is then cut and stripped by the usual urlSubstrings and
// stripStrings.
TEST_F(SiteRules, PackedScriptIsUnpackedInAnInterpreterOfItsOwn) {
    const std::string media = server.url("/k/packed.mp4");
    server.get("/packed.php",
               servePage("<script>eval(function(){var p='src='+'" + media + "';\nreturn p+';'}())</script>"));
    launchBrowser();
    rule({{"packed", PlistValue(true)},
          {"packedKeys", pairs({{"function(){", "}())"}})},
          {"urlSubstrings", pairs({{"src=", ".mp4"}})},
          {"stripStrings", pairs({{"src=", ""}}, "string", "withString")}});
    tapLink("/packed.php");
    EXPECT_EQ(screen->string(), media);
    EXPECT_EQ(sheetButtons(), fullSheet());
    // The page's own interpreter never ran the text.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("typeof unpacked_source"), "undefined");
}

// The cut here yields a javascript: address, which is not a web address. It is treated as an empty
// result.
TEST_F(SiteRules, AnExtractedAddressThatIsNotAWebAddressIsNotLoaded) {
    server.get("/js.php", servePage("<p>file=javascript:alert(1)//.mp4</p>"));
    launchBrowser();
    rule(cutFileMp4());
    tapLink("/js.php");
    EXPECT_TRUE(sheetButtons().empty());
    // Treated as nothing found: the page itself loads.
    EXPECT_EQ(current(), server.url("/js.php"));
}

// On the embed video host, the src of the page's last embed is what counts. A .mp4 is offered,
// with the page kept as trueVideoLink. A .swf cancels the navigation. No embed, or a last embed
// without src, lets the page load.
TEST_F(SiteRules, EmbedVideoHostLoadsItsPlayersVideo) {
    server.get("/embed.html", servePage(R"(<embed src="/e/first.swf"><embed src="/e/player.mp4">)"));
    server.get("/other.html", servePage(R"(<embed src="/e/player.swf">)"));
    server.get("/noembed.html", servePage("<p>none</p>"));
    server.get("/lastnosrc.html", servePage(R"(<embed src="/e/player.mp4"><embed type="video/mp4">)"));
    Config::set("EmbedVideoHost", "127.0.0.1");
    launchBrowser();
    tapLink("/embed.html");
    EXPECT_EQ(screen->string(), server.url("/e/player.mp4"));
    EXPECT_EQ(sheetButtons(), fullSheet());
    EXPECT_EQ(screen->trueVideoLink(), server.url("/embed.html"));
    // Dismisses the sheet and empties the screen's string so the next tap starts clean.
    dismissSheet();
    screen->setString("");
    // Its last embed is no video: refused, the page stays.
    const std::string before = current();
    tapLink("/other.html");
    EXPECT_EQ(current(), before);
    // No embed at all, or a last one without src: the page loads.
    for (const char* path : {"/noembed.html", "/lastnosrc.html"}) {
        tapLink(path);
        EXPECT_EQ(current(), server.url(path));
        EXPECT_TRUE(sheetButtons().empty()) << path;
    }
}

// The player path carries the server's port, so it is matched against what follows the host name.
// The offered stream is the href that begins with the prefix, with "&amp;" turned back into "&".
TEST_F(SiteRules, LecturePlayerPageOffersItsStream) {
    server.get("/player/talk",
               servePage(R"(<a href="rtmp://stream.example/talk?a=1&amp;b=2&amp;site=127.0.0.1">)"));
    Config::set("LectureHost", "127.0.0.1");
    Config::set("LecturePlayerPath", ":" + std::to_string(server.port()) + "/player");
    Config::set("LectureStreamingServerPrefix", "rtmp://stream.example");
    launchBrowser();
    tapLink("/player/talk");
    EXPECT_EQ(screen->string(), "rtmp://stream.example/talk?a=1&b=2&site=127.0.0.1");
    EXPECT_EQ(sheetButtons(), fullSheet());
}

// The host holds the partner marker and the path holds a server name. The failed media load is
// retried once with ".php" added. Port 1 refuses the connection, so the retry fails too.
TEST_F(SiteRules, PartnerRetryAsksForThePhpAddressOnce) {
    Config::set("PartnerSubdomainMarker", "127.0.0.1");
    Config::set("PartnerServerName1", "srv1");
    launchBrowser(true);  // media loads (and fails) rather than opening the sheet
    web->loadRequest(WebRequest("http://127.0.0.1:1/srv1/clip.mp4"));
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return screen->string() == "http://127.0.0.1:1/srv1/clip.mp4.php"; }, 30));
    // The retry failed as well; it is not retried again.
    waitForPage();
    EXPECT_EQ(screen->string(), "http://127.0.0.1:1/srv1/clip.mp4.php");
    // followLink is false after the second failure, so no third attempt is made.
    EXPECT_FALSE(screen->followLink());
}

}  // namespace
}  // namespace tdl::testing
