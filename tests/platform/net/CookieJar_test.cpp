// One cookie store for every transfer of the HTTP client: a cookie one
// request receives goes along with the next (synchronous fetches and queued
// downloads alike), lasting cookies survive a restart in the container, and
// cookies keep to their host, path and channel.
#include "platform/net/CookieJar.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpSync.h"
#include "platform/testing/LoopbackServer.h"
#include "tests/platform/net/HttpTestSupport.h"

namespace tdl {
namespace {

using test::fileExists;
using test::readAll;
using test::writeAll;

// Fetches url with one of the two ways the program makes requests.
enum class Client { Sync, Queued };

// Returns true only when the transfer completed. For Sync that is perform()'s completed(). For
// Queued it means onFinished fired within the 20-second loop, so a failure callback or a time-out
// both give false.
bool fetch(Client client, const std::string& url) {
    if (client == Client::Sync) {
        FetchRequest request(url, 10);
        request.userAgent = "";
        return HttpSync::perform(request).completed();
    }
    auto request = HttpRequest::create(url);
    request->setTimeOutSeconds(10);
    // The callbacks capture these locals by reference, so they must not outlive this call.
    bool finished = false, failed = false;
    request->onFinished = [&](HttpRequest&) { finished = true; };
    request->onFailed = [&](HttpRequest&) { failed = true; };
    request->startAsynchronous();
    // Spins the run loop until either callback has fired, giving up after 20 seconds. The
    // request's own 10-second time-out should fail a stuck transfer before that.
    bool done = RunLoop::runUntil([&] { return finished || failed; }, 20);
    // Clears the callbacks that point into this stack frame and stops any transfer still running,
    // so nothing fires after the return.
    request->clearDelegatesAndCancel();
    return done && finished;
}

const char* nameOf(Client c) {
    return c == Client::Sync ? "sync" : "queued";
}

// Builds an absolute expiry as Unix seconds, the form of the fifth field of a jar line. A negative
// argument gives a time already past: expiresIn(-3600) is an hour ago.
std::string expiresIn(long seconds) {
    return std::to_string(static_cast<long long>(std::time(nullptr)) + seconds);
}

// Each test gets a fresh shared jar and a loopback server that answers any path with "page". The
// /set route attaches Set-Cookie headers taken from the query. TearDown empties the jar so cookies
// do not carry into later tests.
class CookieJarTest : public test::HttpClientTest {
  protected:
    void SetUp() override {
        HttpClientTest::SetUp();
        // Starts a new shared jar, as a program start would, before any request is made.
        CookieJar::resetShared();
        server_.get("/.*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("page", "text/plain");
        });
        // Sets whatever cookies the query names: /set?c=name%3Dvalue%3B%20Path%3D%2F
        server_.get("/set", [](const httplib::Request& req, httplib::Response& res) {
            // Params is a multimap, so the repeats of "c" sit together after find(). One
            // Set-Cookie header is emitted per value, which lets one request set several cookies.
            for (auto it = req.params.find("c"); it != req.params.end() && it->first == "c"; ++it)
                res.headers.emplace("Set-Cookie", it->second);
            res.set_content("set", "text/plain");
        });
    }
    void TearDown() override {
        CookieJar::shared().clear();
        HttpClientTest::TearDown();
    }

    std::string setURL(const std::string& cookie, const std::string& host = "127.0.0.1") const {
        // The cookie text is percent-encoded into the query, so its semicolons, equals signs and
        // spaces reach the handler as one parameter value.
        return "http://" + host + ":" + std::to_string(server_.port()) + "/set?c=" + encode(cookie);
    }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(server_.port()) + path;
    }
    static std::string encode(const std::string& text) {
        // With no reserved characters allowed and UTF-8 not kept, everything outside the
        // unreserved set is escaped. The returned string belongs to the caller and is released
        // with g_free.
        gchar* e = g_uri_escape_string(text.c_str(), nullptr, false);
        std::string out = e;
        g_free(e);
        return out;
    }
    // The Cookie header of the last request for path ("" when none was sent).
    std::string cookieSentTo(const std::string& path) const {
        auto sent = server_.requestsFor(path);
        // A path never requested gives the marker "<no request>" rather than "", so a missing
        // request cannot pass for one without cookies. Only the newest request to the path counts.
        return sent.empty() ? "<no request>" : sent.back().header("Cookie");
    }

    LoopbackServer server_;
};

// --- one store for both clients -----------------------------------------

TEST_F(CookieJarTest, ACookieOneClientReceivesGoesWithTheOthersRequests) {
    const Client both[] = {Client::Sync, Client::Queued};
    int round = 0;
    // All four setter/reader pairs run. Each round uses a fresh name and path (session1 with
    // /check1, and so on), so a cookie from an earlier round cannot satisfy a later check.
    for (Client setter : both) {
        for (Client reader : both) {
            SCOPED_TRACE(std::string(nameOf(setter)) + " then " + nameOf(reader));
            std::string name = "session" + std::to_string(++round);
            ASSERT_TRUE(fetch(setter, setURL(name + "=abc; Path=/")));
            std::string path = "/check" + std::to_string(round);
            ASSERT_TRUE(fetch(reader, url(path)));
            // A search rather than equality: cookies from earlier rounds are still in the jar and
            // go out too.
            EXPECT_NE(cookieSentTo(path).find(name + "=abc"), std::string::npos) << cookieSentTo(path);
        }
    }
}

// The 302 itself carries Set-Cookie, so the cookie must be stored before /landing is followed.
// Each client starts from an empty jar and a cleared log, so the second round cannot lean on the
// first.
TEST_F(CookieJarTest, ACookieSetOnARedirectGoesToItsTarget) {
    server_.get("/hop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Set-Cookie", "token=t1; Path=/");
        res.set_header("Location", "/landing");
    });
    for (Client client : {Client::Sync, Client::Queued}) {
        SCOPED_TRACE(nameOf(client));
        CookieJar::shared().clear();
        server_.clearRequests();
        ASSERT_TRUE(fetch(client, url("/hop")));
        // Exact equality shows token was the only cookie sent to the target.
        EXPECT_EQ(cookieSentTo("/landing"), "token=t1");
    }
}

TEST_F(CookieJarTest, CookiesHandedInAreSentAndReplacedByName) {
    // Lines handed in use the seven tab-separated cookie-file fields: host, subdomain flag, path,
    // secure flag, expiry (0 here), name and value.
    CookieJar::shared().add("127.0.0.1\tFALSE\t/\tFALSE\t0\tfromweb\tone");
    // Same host, path and name with a new value. The second line replaces the first, so one line
    // remains and only fromweb=two is sent.
    CookieJar::shared().add("127.0.0.1\tFALSE\t/\tFALSE\t0\tfromweb\ttwo");
    ASSERT_TRUE(fetch(Client::Queued, url("/page")));
    EXPECT_EQ(cookieSentTo("/page"), "fromweb=two");
    EXPECT_EQ(CookieJar::shared().lines().size(), 1u);
}

// Twelve transfers run at once, each setting its own cookie, c0=0 up to c11=11. The jar must end
// with twelve lines, so no concurrent store may drop another's cookie.
TEST_F(CookieJarTest, ManyParallelTransfersKeepEveryCookie) {
    constexpr int kCount = 12;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    int done = 0;
    for (int i = 0; i < kCount; ++i) {
        auto request = HttpRequest::create(setURL("c" + std::to_string(i) + "=" + std::to_string(i)));
        request->onFinished = [&](HttpRequest&) { ++done; };
        request->onFailed = [&](HttpRequest&) { ++done; };
        request->startAsynchronous();
        requests.push_back(request);
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return done == kCount; }, 30));
    // Both callbacks count toward done, so the wait above ends once all twelve have settled either
    // way. Clearing them here keeps them from touching done after the test body ends.
    for (auto& r : requests) r->clearDelegatesAndCancel();
    EXPECT_EQ(CookieJar::shared().lines().size(), static_cast<size_t>(kCount));
}

// --- kept in the container ----------------------------------------------

TEST_F(CookieJarTest, LastingCookiesSurviveARestartAndSessionCookiesDoNot) {
    // keep has a Max-Age, so it lasts. temp has none and is a session cookie. They arrive through
    // different clients to show that both write into the one jar.
    ASSERT_TRUE(fetch(Client::Sync, setURL("keep=1; Max-Age=3600; Path=/")));
    ASSERT_TRUE(fetch(Client::Queued, setURL("temp=2; Path=/")));

    // After the fetches the jar's file must exist with permission bits 0600.
    const std::string file = CookieJar::containerFile();
    ASSERT_TRUE(fileExists(file));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the cookie file holds secrets";
    const std::string saved = readAll(file);
    // A saved line ends with name and value separated by a tab, hence the search for "\tkeep\t1".
    // temp must not appear anywhere in the file.
    EXPECT_NE(saved.find("\tkeep\t1"), std::string::npos);
    EXPECT_EQ(saved.find("temp"), std::string::npos);

    CookieJar::resetShared();  // as a new start of the program on this container
    ASSERT_TRUE(fetch(Client::Sync, url("/after")));
    // After the reset only what was read back from the file is sent. Exact equality also proves
    // that temp did not survive the reset in memory.
    EXPECT_EQ(cookieSentTo("/after"), "keep=1");
}

// The file mixes a live cookie, one expired an hour ago, a line with no fields, an #HttpOnly_ line
// ending in CRLF, and a blank line. Only live and hidden may be sent.
TEST_F(CookieJarTest, AFileWithExpiredAndBrokenLinesLoadsOnlyLiveCookies) {
    const std::string file = CookieJar::containerFile();
    // The Library/Cookies folder under the container home is made first (0700) so writeAll can
    // create the file where containerFile() points.
    ASSERT_EQ(g_mkdir_with_parents((container_->home() + "/Library/Cookies").c_str(), 0700), 0);
    writeAll(file,
             "# Netscape HTTP Cookie File\n"
             "127.0.0.1\tFALSE\t/\tFALSE\t" +
                 expiresIn(3600) +
                 "\tlive\tyes\n"
                 "127.0.0.1\tFALSE\t/\tFALSE\t" +
                 expiresIn(-3600) +
                 "\told\tno\n"
                 "not a cookie line\n"
                 "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t" +
                 expiresIn(3600) +
                 "\thidden\tz\r\n"
                 "\n");
    // The new jar must load the hand-written file, comment line and broken lines included, without
    // failing.
    CookieJar::resetShared();
    ASSERT_TRUE(fetch(Client::Queued, url("/x")));
    const std::string sent = cookieSentTo("/x");
    EXPECT_NE(sent.find("live=yes"), std::string::npos) << sent;
    EXPECT_NE(sent.find("hidden=z"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("old"), std::string::npos) << sent;
}

// container_.reset() deletes the container folder while the jar still holds the file path. Storing
// a lasting cookie must not create the folder again, and an explicit save() reports false.
TEST_F(CookieJarTest, AContainerThatIsGoneIsNotMadeAgain) {
    const std::string file = CookieJar::containerFile();
    container_.reset();  // removes the container; the jar still points into it
    ASSERT_TRUE(fetch(Client::Sync, setURL("keep=1; Max-Age=3600")));
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(CookieJar::shared().save());
}

// --- expiry and deletion -------------------------------------------------

TEST_F(CookieJarTest, DeletedAndExpiredCookiesAreNoLongerSentNorKept) {
    ASSERT_TRUE(fetch(Client::Sync, setURL("a=1; Max-Age=3600; Path=/")));
    ASSERT_TRUE(fetch(Client::Sync, setURL("b=2; Max-Age=3600; Path=/")));
    ASSERT_TRUE(fetch(Client::Sync, setURL("c=3; Path=/")));
    ASSERT_TRUE(fetch(Client::Sync, url("/before")));
    // Only the length is compared because the order inside the Cookie header is the store's. a=1;
    // b=2; c=3 has 13 characters in any order.
    EXPECT_EQ(cookieSentTo("/before").size(), std::string("a=1; b=2; c=3").size());

    // The server deletes a; b is deleted the way the web view hands over a deletion.
    ASSERT_TRUE(fetch(Client::Queued, setURL("a=; Max-Age=0; Path=/")));
    // A line whose expiry is 1, a second after the epoch and long past, is how a deletion is
    // handed in. It must remove b rather than be stored.
    CookieJar::shared().add("127.0.0.1\tFALSE\t/\tFALSE\t1\tb\t2");
    // c ends with an Expires date in the past.
    ASSERT_TRUE(fetch(Client::Sync, setURL("c=3; Path=/; Expires=Thu, 01 Jan 1970 00:00:10 GMT")));

    ASSERT_TRUE(fetch(Client::Queued, url("/after")));
    // Exact "" shows that /after was requested but carried no Cookie header at all.
    EXPECT_EQ(cookieSentTo("/after"), "");
    EXPECT_TRUE(CookieJar::shared().lines().empty());
    EXPECT_EQ(CookieJar::shared().cookieHeaderFor(url("/after")), "");
    // The container file no longer holds a line named a.
    EXPECT_EQ(readAll(CookieJar::containerFile()).find("\ta\t"), std::string::npos);

    CookieJar::resetShared();
    // A jar reloaded from the file is empty too, so no deleted cookie comes back from disk.
    EXPECT_TRUE(CookieJar::shared().lines().empty());
}

TEST_F(CookieJarTest, ACookieWhoseTimeRunsOutIsDropped) {
    // The cookie expires one second from now. The jar still holds it at once, then the loop waits
    // up to 5 seconds for it to be dropped with no request or call in between.
    CookieJar::shared().add("127.0.0.1\tFALSE\t/\tFALSE\t" + expiresIn(1) + "\tshort\tlived");
    ASSERT_EQ(CookieJar::shared().lines().size(), 1u);
    ASSERT_TRUE(RunLoop::runUntil([] { return CookieJar::shared().lines().empty(); }, 5));
    ASSERT_TRUE(fetch(Client::Sync, url("/later")));
    EXPECT_EQ(cookieSentTo("/later"), "");
}

// --- scope ----------------------------------------------------------------

TEST_F(CookieJarTest, ACookieKeepsToItsHostAndPathOnTheWire) {
    ASSERT_TRUE(fetch(Client::Sync, setURL("scoped=1; Path=/media")));
    struct Case {
        std::string host, path;
        bool sent;
    } cases[] = {
        {"127.0.0.1", "/media", true},   {"127.0.0.1", "/media/clip.mp4", true},
        {"127.0.0.1", "/mediax", false}, {"127.0.0.1", "/", false},
        {"localhost", "/media", false},  {"localhost", "/media/clip.mp4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + c.path);
        // Clearing the log makes cookieSentTo see only this case's requests. Each client's request
        // is checked right after it is made.
        server_.clearRequests();
        for (Client client : {Client::Sync, Client::Queued}) {
            ASSERT_TRUE(fetch(client, url(c.path, c.host)));
            EXPECT_EQ(cookieSentTo(c.path), c.sent ? "scoped=1" : "") << nameOf(client);
        }
        // Players that send their own requests get the same answer.
        EXPECT_EQ(CookieJar::shared().cookieHeaderFor(url(c.path, c.host)), c.sent ? "scoped=1" : "");
    }
}

// Six cookies over example.test. wide covers the domain (leading dot, TRUE flag); host belongs to
// only.example.test alone; deep applies under /cart; safe is https only; httponly comes via the
// #HttpOnly_ prefix; stale has already expired. No server is contacted.
TEST_F(CookieJarTest, TheHeaderForAnAddressFollowsTheCookieRules) {
    CookieJar& jar = CookieJar::shared();
    const std::string later = expiresIn(3600);
    jar.add(".example.test\tTRUE\t/\tFALSE\t0\twide\tw");
    jar.add("only.example.test\tFALSE\t/\tFALSE\t0\thost\th");
    jar.add("shop.example.test\tFALSE\t/cart\tFALSE\t" + later + "\tdeep\td");
    jar.add("shop.example.test\tFALSE\t/\tTRUE\t" + later + "\tsafe\ts");
    jar.add("#HttpOnly_shop.example.test\tFALSE\t/\tFALSE\t0\thttponly\th");
    jar.add("shop.example.test\tFALSE\t/\tFALSE\t" + expiresIn(-10) + "\tstale\tx");
    struct Case {
        const char* url;
        const char* header;
    } cases[] = {
        {"http://example.test/", "wide=w"},
        {"http://a.b.example.test/", "wide=w"},
        {"http://EXAMPLE.test/", "wide=w"},
        {"http://badexample.test/", ""},
        {"http://only.example.test/", "wide=w; host=h"},
        {"http://sub.only.example.test/", "wide=w"},
        {"http://shop.example.test/cart/1", "deep=d; wide=w; httponly=h"},
        {"https://shop.example.test/cart", "deep=d; wide=w; safe=s; httponly=h"},
        {"http://shop.example.test/carts", "wide=w; httponly=h"},
        {"ftp://shop.example.test/", ""},
        {"not an address", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Order among cookies of one path length is the store's; compare as sets.
        auto split = [](std::string h) {
            std::vector<std::string> parts;
            // Each pass removes one pair and its "; " from the front of the copy, so h ends as the
            // last pair or empty. An empty header gives an empty vector, so "" rows mean no
            // cookies.
            for (size_t at; (at = h.find("; ")) != std::string::npos; h.erase(0, at + 2))
                parts.push_back(h.substr(0, at));
            if (!h.empty()) parts.push_back(h);
            return parts;
        };
        auto got = split(jar.cookieHeaderFor(c.url));
        auto want = split(c.header);
        // Only rows that expect deep check order. Its path /cart is longer than the / of the
        // others, so it must lead before sorting discards the order.
        if (want.size() > 1 && want.front() == "deep=d") {
            EXPECT_EQ(got.front(), "deep=d") << "longest path first";
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace tdl
