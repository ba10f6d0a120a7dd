/*
 * Runs HttpRequest downloads against an in-process loopback server and checks what lands on disk
 * and which callbacks fire. A Download wraps one request with a destination, a temporary file and
 * resumption on, records its callbacks and progress, and is driven by spinning RunLoop until it
 * settles. Tests cover resuming a held part through the validator file beside it, error statuses
 * and 416, never overwriting an existing destination, copies across file systems under a
 * free-space reserve, the shared queue's limit and order, cancelling, user agents, Basic
 * authentication prompts, and exit with transfers still running.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpRequest.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReservedPort.h"
#include "platform/testing/SmallDisk.h"
#include "tests/platform/net/HttpTestSupport.h"

namespace tdl {
namespace {

using test::fileExists;
using test::patternBytes;
using test::readAll;
using test::RecordingReceiver;
using test::writeAll;

// One download with its callbacks recorded.
struct Download {
    std::shared_ptr<HttpRequest> request;
    // Collects the size announcements and progress fractions the request reports through its
    // progress delegate.
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    int finished = 0;
    int failed = 0;
    // The status of every response whose headers arrive, redirect hops included, in arrival order.
    std::vector<int> headStatuses;

    // The callbacks capture this, so a Download must keep one address while its request can call
    // back. Copying is deleted, and tests that hold many keep them behind unique_ptr.
    Download(const std::string& url, const std::string& dest, const std::string& temp, double timeout = 30) {
        request = HttpRequest::create(url);
        request->setTimeOutSeconds(timeout);
        request->setDownloadDestinationPath(dest);
        request->setTemporaryFileDownloadPath(temp);
        request->setAllowResumeForFileDownloads(true);
        request->setDownloadProgressDelegate(receiver);
        request->onResponseHeaders = [this](HttpRequest& r, const HttpHeaders&) {
            headStatuses.push_back(r.responseStatusCode());
        };
        request->onFinished = [this](HttpRequest&) { ++finished; };
        request->onFailed = [this](HttpRequest&) { ++failed; };
    }
    // Clears the callbacks before the counters they point at are destroyed, and stops any transfer
    // still running.
    ~Download() { request->clearDelegatesAndCancel(); }
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    // Settled means either callback has fired at least once.
    bool done() const { return finished + failed > 0; }
    // Starts the request and spins the loop until it settles. Returns false if the seconds run out
    // first, leaving the request running until the destructor cancels it.
    bool run(double seconds = 20) {
        request->startAsynchronous();
        return RunLoop::runUntil([this] { return done(); }, seconds);
    }
};

class HttpClient : public test::HttpClientTest {};

// --- resumption -----------------------------------------------------------

// The resumed request names the held part's validator in If-Range: a strong
// ETag, else Last-Modified. A weak ETag never serves there (a server answers
// it with the whole file again), so the part is kept by its date.
TEST_F(HttpClient, TransferCutInTheMiddleResumesToAByteExactFile) {
    struct Case {
        const char* what;
        std::string etag, lastModified;
        std::string ifRange;
    };
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    // Each case gives the server's ETag and Last-Modified and the If-Range the resumed request
    // must carry: the strong ETag itself, or the date when the ETag is weak.
    const Case cases[] = {
        {"a strong ETag", "\"v1\"", date, "\"v1\""},
        {"a weak ETag beside a date", "W/\"v1\"", date, date},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        const std::string body = patternBytes(300 * 1024);
        // cut = 100 * 1024 + 17 = 102417 bytes delivered out of the 307200 announced.
        const size_t cut = 100 * 1024 + 17;
        std::atomic<int> calls{0};
        LoopbackServer::Resource resource;
        resource.body = body;
        resource.etag = c.etag;
        resource.lastModified = c.lastModified;
        server.get("/movie.mp4", [&](const httplib::Request& req, httplib::Response& res) {
            // calls is atomic because httplib runs handlers on its own threads. Only the first
            // call answers with the cut body; later calls are answered by serveBytes from
            // resource.
            if (calls++ == 0) {
                // First answer: the whole length announced, the connection dropped part way.
                res.set_header("ETag", c.etag);
                res.set_header("Last-Modified", c.lastModified);
                res.set_content_provider(body.size(), "video/mp4",
                                         [&](size_t offset, size_t, httplib::DataSink& sink) {
                                             // The provider writes cut - offset bytes in one go.
                                             // When it is called again with offset at cut, it
                                             // returns false and drops the connection with 307200
                                             // - 102417 = 204783 bytes still owed.
                                             if (offset >= cut) {
                                                 return false;
                                             }
                                             sink.write(body.data() + offset, cut - offset);
                                             return true;
                                         });
                return;
            }
            LoopbackServer::serveBytes(req, res, resource);
        });

        const std::string dest = path("movie.mp4"), temp = path("movie.part");
        std::remove(dest.c_str());
        Download first(server.url("/movie.mp4"), dest, temp);
        ASSERT_TRUE(first.run());
        ASSERT_EQ(first.failed, 1);
        // A body shorter than its Content-Length ends as ConnectionFailure. Nothing is at the
        // destination, and the bytes received stay in the temporary file.
        EXPECT_EQ(first.request->error()->code, static_cast<int>(HttpErrorCode::ConnectionFailure));
        EXPECT_FALSE(fileExists(dest));
        EXPECT_EQ(readAll(temp), body.substr(0, cut));
        // The validator file beside the part holds the If-Range value followed by a newline.
        EXPECT_EQ(readAll(HttpRequest::validatorPath(temp)), c.ifRange + "\n");

        Download second(server.url("/movie.mp4"), dest, temp);
        // The second request finds the 102417-byte part and its validator, so it asks for
        // bytes=102417- with that If-Range, and the 206 supplies the rest.
        ASSERT_TRUE(second.run());
        ASSERT_EQ(second.finished, 1) << (second.request->error() ? second.request->error()->message : "");
        EXPECT_EQ(readAll(dest), body);
        // Once the destination is whole, both the part and its validator file are gone.
        EXPECT_FALSE(fileExists(temp));
        EXPECT_FALSE(fileExists(HttpRequest::validatorPath(temp)));
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_FALSE(reqs[0].hasHeader("Range"));
        EXPECT_EQ(reqs[1].header("Range"), "bytes=" + std::to_string(cut) + "-");
        EXPECT_EQ(reqs[1].header("If-Range"), c.ifRange);
        EXPECT_EQ(second.request->responseStatusCode(), 206) << "the resume started from zero";
        // partialDownloadSize reports the bytes taken from the held part, here 102417.
        EXPECT_EQ(second.request->partialDownloadSize(), static_cast<int64_t>(cut));
        // The announced length of a resumed answer covers only the rest.
        EXPECT_EQ(second.request->responseHeaders().at("Content-Length"), std::to_string(body.size() - cut));

        // The whole size once (announced remainder plus the part held), then rising fractions ending at 1.
        ASSERT_EQ(second.receiver->sizes.size(), 1u);
        // Worked: the 206 announces 204783, and with the 102417 held the single size report is
        // 307200.
        EXPECT_EQ(second.receiver->sizes[0], static_cast<int64_t>(body.size()));
        ASSERT_FALSE(second.receiver->fractions.empty());
        // Each fraction must be above the one before, so progress includes the held part from the
        // first report and never falls back.
        for (size_t i = 1; i < second.receiver->fractions.size(); ++i) {
            EXPECT_GT(second.receiver->fractions[i], second.receiver->fractions[i - 1]);
        }
        EXPECT_FLOAT_EQ(second.receiver->fractions.back(), 1.0f);
    }
}

// One row of ResumptionNeverLeavesACorruptFile: the part held and its stored validator against a
// server behaviour, with the number of requests the server must see.
struct ResumeCase {
    const char* name;
    std::string held;       // what the temporary file holds before the start
    std::string validator;  // stored beside it ("" = none)
    int serverMode;         // see the handler below
    size_t expectedRequests;
    bool expectRangeFirst;
    long shift = 0;  // WrongStart: the answer's first byte less the one asked for
};

TEST_F(HttpClient, ResumptionNeverLeavesACorruptFile) {
    // body is what the server serves now, with ETag v2. old is a different 64 KiB pattern, so no
    // part cut from it matches body.
    const std::string body = patternBytes(64 * 1024, 3);
    const std::string old = patternBytes(64 * 1024, 99);
    // WrongStart: a range is answered with 206 and the rest of the file from another byte.
    enum { Honour = 0, IgnoreRange = 1, IgnoreIfRange = 2, WrongStart = 3 };
    // If-Range honoured: a stale part gets the whole new file with one request. If-Range ignored:
    // a 206 carrying v2 against the held v1 must bring a second request without Range. The whole
    // 65536 bytes held gets a 416 that finishes in one request. old plus "more" (65540 bytes) gets
    // a 416 that proves nothing, so the file is fetched again.
    const ResumeCase cases[] = {
        {"continues", body.substr(0, 5000), "\"v2\"", Honour, 1, true},
        {"continues without a validator", body.substr(0, 5000), "", Honour, 1, true},
        {"server ignores Range: restarts from zero", std::string(5000, 'X'), "\"v2\"", IgnoreRange, 1, true},
        {"changed ETag, If-Range honoured: whole new file", old.substr(0, 5000), "\"v1\"", Honour, 1, true},
        {"changed ETag, If-Range ignored: restarts", old.substr(0, 5000), "\"v1\"", IgnoreIfRange, 2, true},
        {"416 for a file already whole", body, "\"v2\"", Honour, 1, true},
        {"416 for a held part longer than the file", old + "more", "\"v2\"", Honour, 2, true},
        {"206 from an earlier byte: restarts", body.substr(0, 5000), "\"v2\"", WrongStart, 2, true, -1000},
        {"206 from a later byte: restarts", body.substr(0, 5000), "\"v2\"", WrongStart, 2, true, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        LoopbackServer::Resource resource;
        resource.body = body;
        resource.etag = "\"v2\"";
        resource.honourRange = c.serverMode != IgnoreRange;
        server.get("/f.bin", [&](const httplib::Request& req, httplib::Response& res) {
            if (c.serverMode == WrongStart && req.has_header("Range")) {
                // from = held size + shift, so 5000 - 1000 = 4000 or 5000 + 1000 = 6000. The
                // Content-Range names that start, not the 5000 asked for, and the client must
                // restart.
                size_t from = static_cast<size_t>(static_cast<long>(c.held.size()) + c.shift);
                res.status = 206;
                res.set_header("ETag", "\"v2\"");
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(body.size() - 1) + "/" +
                                                    std::to_string(body.size()));
                res.set_content(body.substr(from), "application/octet-stream");
                return;
            }
            if (c.serverMode == IgnoreIfRange && req.has_header("Range")) {
                // The copy drops If-Range, so serveBytes answers the Range alone, as a server
                // ignoring If-Range would.
                httplib::Request plain = req;
                plain.headers.erase("If-Range");
                LoopbackServer::serveBytes(plain, res, resource);
                return;
            }
            LoopbackServer::serveBytes(req, res, resource);
        });
        const std::string dest = path("f.bin"), temp = path("f.part");
        std::remove(dest.c_str());
        // The part is written before the start. Any validator left by the previous row is removed,
        // and one is written only when the row gives one.
        writeAll(temp, c.held);
        std::remove(HttpRequest::validatorPath(temp).c_str());
        if (!c.validator.empty()) {
            writeAll(HttpRequest::validatorPath(temp), c.validator + "\n");
        }
        Download d(server.url("/f.bin"), dest, temp);
        ASSERT_TRUE(d.run());
        ASSERT_EQ(d.finished, 1) << (d.request->error() ? d.request->error()->message : "");
        // Compared with == inside EXPECT_TRUE, so a mismatch does not print 64 KiB of bytes.
        EXPECT_TRUE(readAll(dest) == body) << "the file is not the served one";
        EXPECT_FALSE(fileExists(temp));
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), c.expectedRequests);
        // Every row's first request continues from the held size with the stored validator in
        // If-Range, empty when none was stored. Any second request is a restart without Range.
        EXPECT_EQ(reqs[0].header("Range"), "bytes=" + std::to_string(c.held.size()) + "-");
        EXPECT_EQ(reqs[0].header("If-Range"), c.validator);
        if (reqs.size() > 1) {
            EXPECT_FALSE(reqs[1].hasHeader("Range"));
        }
        // Whatever path a row takes, progress reports the full 65536 once and ends at 1.
        ASSERT_EQ(d.receiver->sizes.size(), 1u);
        EXPECT_EQ(d.receiver->sizes[0], static_cast<int64_t>(body.size()));
        ASSERT_FALSE(d.receiver->fractions.empty());
        EXPECT_FLOAT_EQ(d.receiver->fractions.back(), 1.0f);
    }
}

// With resumption off, the leftover temporary file is not continued: no Range is sent, and the
// destination holds only the fresh body.
TEST_F(HttpClient, WithoutResumptionAStaleTemporaryFileIsReplaced) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "fresh";
    server.serve("/a.txt", resource);
    const std::string dest = path("a.txt"), temp = path("a.part");
    writeAll(temp, "stale stale stale");
    Download d(server.url("/a.txt"), dest, temp);
    d.request->setAllowResumeForFileDownloads(false);
    ASSERT_TRUE(d.run());
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(readAll(dest), "fresh");
    EXPECT_FALSE(server.requests()[0].hasHeader("Range"));
}

// --- responses, redirects, errors ----------------------------------------

TEST_F(HttpClient, RedirectsAreFollowedAndEveryResponseIsReported) {
    // /one redirects to /two (302), which redirects to /file.mp3 (301). onResponseHeaders fires
    // for each hop, url() ends at the last address, and originalURL() keeps the first.
    LoopbackServer server;
    server.get("/one",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/two", 302); });
    server.get("/two",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file.mp3", 301); });
    LoopbackServer::Resource resource;
    resource.body = "ID3 audio";
    server.serve("/file.mp3", resource);
    Download d(server.url("/one"), path("file.mp3"), path("file.part"));
    ASSERT_TRUE(d.run());
    ASSERT_EQ(d.finished, 1);
    EXPECT_EQ(readAll(path("file.mp3")), "ID3 audio");
    EXPECT_EQ(d.headStatuses, (std::vector<int>{302, 301, 200}));
    EXPECT_EQ(d.request->url(), server.url("/file.mp3"));
    EXPECT_EQ(d.request->originalURL(), server.url("/one"));
}

TEST_F(HttpClient, ErrorsEndTheRequestWithTheirCodes) {
    LoopbackServer server;
    // /loop redirects to itself, so following never ends on its own and the request must stop with
    // TooMuchRedirection.
    server.get("/loop",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    LoopbackServer::Resource resource;
    resource.body = "x";
    server.serve("/x", resource);
    ReservedPort nobody;  // bound, never listening
    struct Case {
        const char* name;
        std::string url;
        std::string dest;
        HttpErrorCode code;
    } cases[] = {
        {"redirect loop", server.url("/loop"), path("loop"), HttpErrorCode::TooMuchRedirection},
        {"nobody listening", nobody.url("/"), path("none"), HttpErrorCode::ConnectionFailure},
        {"not a URL", "ht!tp:/bad", path("bad"), HttpErrorCode::UnableToCreateRequest},
        {"destination folder missing", server.url("/x"), path("no/such/folder/x"),
         HttpErrorCode::FileManagement},
    };
    // Resumption is off and the temporary path is cleared, so no part left by an earlier case can
    // shape the result. Only the missing-folder case gets err.part back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Download d(c.url, c.dest, path("err.part"));
        d.request->setTemporaryFileDownloadPath("");
        d.request->setAllowResumeForFileDownloads(false);
        if (c.code == HttpErrorCode::FileManagement) {
            d.request->setTemporaryFileDownloadPath(path("err.part"));
        }
        ASSERT_TRUE(d.run());
        ASSERT_EQ(d.failed, 1);
        ASSERT_TRUE(d.request->error());
        // Every failure carries kHttpErrorDomain, the case's code and a non-empty message.
        EXPECT_EQ(d.request->error()->domain, kHttpErrorDomain);
        EXPECT_EQ(d.request->error()->code, static_cast<int>(c.code)) << d.request->error()->message;
        EXPECT_FALSE(d.request->error()->message.empty());
    }
}

TEST_F(HttpClient, AFailedRequestLeavesAnExistingDestinationAlone) {
    // Neither a cut answer nor a whole one replaces a file at the destination:
    // the whole one goes where the owner's name chooser says.
    LoopbackServer server;
    // The answer announces 10000 bytes, writes 7 and returns false, so the transfer fails part way
    // while cached still holds the old copy.
    server.get("/hosts.plist", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(10000, "application/xml", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("<plist>", 7);
            return false;  // connection lost
        });
    });
    const std::string cached = path("hosts.plist");
    writeAll(cached, "old copy");
    auto r = HttpRequest::create(server.url("/hosts.plist"));
    r->setTimeOutSeconds(15);
    r->setDownloadDestinationPath(cached);
    bool failed = false;
    r->onFailed = [&](HttpRequest&) { failed = true; };
    r->startAsynchronous();
    ASSERT_TRUE(RunLoop::runUntil([&] { return failed; }, 20));
    EXPECT_EQ(readAll(cached), "old copy");
    // No file named cached plus ".download" may be left beside it either.
    EXPECT_FALSE(fileExists(cached + ".download"));

    // A second handler for the path answers chunked, with no Content-Length. It writes 8 bytes on
    // its first call and ends the stream on the next.
    server.get("/hosts.plist", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/xml", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("<plist/>", 8);
            } else {
                sink.done();
            }
            return true;
        });
    });
    Download d(server.url("/hosts.plist"), cached, "");
    d.request->setAllowResumeForFileDownloads(false);
    // The old copy holds the destination's name, so the finished file goes to the name this
    // callback returns.
    d.request->onDestinationTaken = [&](HttpRequest&) { return path("hosts-1.plist"); };
    ASSERT_TRUE(d.run());
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(readAll(cached), "old copy");
    EXPECT_EQ(readAll(path("hosts-1.plist")), "<plist/>");
    // No announced length: no size, but the end is still shown.
    EXPECT_EQ(d.request->contentLength(), -1);
    EXPECT_TRUE(d.receiver->sizes.empty());
    EXPECT_EQ(d.receiver->fractions, (std::vector<float>{1.0f}));
}

// A file that took the destination's name while the transfer ran stays as it
// is: the finished file goes where the owner's chooser says, asked again
// while its answers are taken too; without an answer the request fails and
// the whole temporary file stays for a retry.
TEST_F(HttpClient, AFinishedFileNeverReplacesAFileThatTookItsName) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = patternBytes(64 * 1024);
    server.serve("/clip.mp4", resource);
    struct Case {
        const char* label;
        bool chooser;
        std::vector<std::string> answers;  // names in the test's folder; "" answers empty
        std::string landsAt;               // "" = the request fails
    } cases[] = {
        {"no chooser", false, {}, ""},
        {"an empty answer", true, {""}, ""},
        {"a free name", true, {"clip-1.mp4"}, "clip-1.mp4"},
        {"a taken name, then a free one", true, {"other.mp4", "clip-2.mp4"}, "clip-2.mp4"},
        {"the taken name again", true, {"clip.mp4"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every row starts with clip.mp4, the destination, and other.mp4 already present. Neither
        // may change, whatever the chooser answers.
        writeAll(path("clip.mp4"), "the user's file");
        writeAll(path("other.mp4"), "another file");
        const std::string temp = path("clip.part");
        Download d(server.url("/clip.mp4"), path("clip.mp4"), temp);
        size_t asked = 0;
        if (c.chooser) {
            // The chooser may not be asked more often than the row has answers. Each time it is
            // asked, the current destination must exist. A non-empty answer is resolved inside the
            // test folder.
            d.request->onDestinationTaken = [&](HttpRequest& r) -> std::string {
                EXPECT_LT(asked, c.answers.size());
                if (asked >= c.answers.size()) return {};
                EXPECT_TRUE(fileExists(r.downloadDestinationPath()));
                const std::string& next = c.answers[asked++];
                // An empty answer reaches the request as empty; that row expects the request to
                // fail.
                return next.empty() ? next : path(next);
            };
        }
        std::string destinationSeenAtFinish;
        // Replaces Download's onFinished so the destination in effect at finish is recorded, while
        // still counting the finish.
        d.request->onFinished = [&](HttpRequest& r) {
            ++d.finished;
            destinationSeenAtFinish = r.downloadDestinationPath();
        };
        ASSERT_TRUE(d.run());
        EXPECT_EQ(readAll(path("clip.mp4")), "the user's file");
        EXPECT_EQ(readAll(path("other.mp4")), "another file");
        // On failure rows the whole body waits in the temporary file and the message reads "File
        // exists". On success rows every answer was used: other.mp4 is refused and clip-2.mp4
        // taken.
        if (c.landsAt.empty()) {
            ASSERT_EQ(d.failed, 1);
            EXPECT_EQ(d.request->error()->code, static_cast<int>(HttpErrorCode::FileManagement));
            EXPECT_EQ(d.request->error()->message, "Failed to move the downloaded file: File exists");
            EXPECT_TRUE(readAll(temp) == resource.body);
        } else {
            ASSERT_EQ(d.finished, 1) << d.request->error()->message;
            EXPECT_EQ(asked, c.answers.size());
            EXPECT_EQ(destinationSeenAtFinish, path(c.landsAt));
            EXPECT_TRUE(readAll(path(c.landsAt)) == resource.body);
            EXPECT_FALSE(fileExists(temp));
            // Removes the landed file, then the part and validator below, so the next row starts
            // clean.
            g_remove(path(c.landsAt).c_str());
        }
        g_remove(temp.c_str());
        g_remove(HttpRequest::validatorPath(temp).c_str());
    }
}

// An error page is never the file: the download fails, nothing lands at the
// destination, and a part held for resumption stays as it was.
TEST_F(HttpClient, AnErrorStatusFailsTheDownloadAndKeepsWhatIsHeld) {
    struct Case {
        const char* name;
        int status;
        std::string held;       // "" = no temporary file before the start
        std::string validator;  // kept beside it
        bool destinationThere;
    } cases[] = {
        {"first download, 404", 404, "", "", false},
        {"first download, 500, a file already at the destination", 500, "", "", true},
        {"resumed download, 403", 403, "partial data", "\"v1\"", false},
        {"resumed download, 503, a file already at the destination", 503, "partial data", "\"v1\"", true},
        {"416 to a request without Range", 416, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // Every answer is the row's status, an ETag unlike the held validator, and an HTML body
        // that must never be saved as the file.
        server.get("/clip.mp4", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_header("ETag", "\"other\"");
            res.set_content("<html>error page</html>", "text/html");
        });
        const std::string dest = path("clip.mp4"), temp = path("clip.part");
        std::remove(dest.c_str());
        std::remove(temp.c_str());
        std::remove(HttpRequest::validatorPath(temp).c_str());
        if (c.destinationThere) writeAll(dest, "the user's own file");
        // A held part is written with its validator, so the request sends Range and If-Range and
        // gets the error instead of a 206.
        if (!c.held.empty()) {
            writeAll(temp, c.held);
            writeAll(HttpRequest::validatorPath(temp), c.validator + "\n");
        }
        Download d(server.url("/clip.mp4"), dest, temp);
        ASSERT_TRUE(d.run());
        ASSERT_EQ(d.failed, 1);
        EXPECT_EQ(d.finished, 0);
        ASSERT_TRUE(d.request->error());
        EXPECT_EQ(d.request->error()->code, static_cast<int>(HttpErrorCode::ErrorStatus));
        EXPECT_EQ(d.request->responseStatusCode(), c.status);
        // "<missing>" is what readAll gives here for a file that is not there. These checks show
        // nothing was created, and that the held part and validator are unchanged.
        EXPECT_EQ(readAll(dest), c.destinationThere ? "the user's own file" : "<missing>");
        EXPECT_EQ(readAll(temp), c.held.empty() ? "<missing>" : c.held);
        EXPECT_EQ(readAll(HttpRequest::validatorPath(temp)),
                  c.held.empty() ? "<missing>" : c.validator + "\n");
        // No progress fraction is reported for an error answer.
        EXPECT_TRUE(d.receiver->fractions.empty());
    }

    // A request without a destination still hands over what the server said.
    LoopbackServer server;
    server.get("/api", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such thing", "text/plain");
    });
    // Without a destination a 404 is not a failure: onFinished fires and the body is read through
    // responseData().
    auto r = HttpRequest::create(server.url("/api"));
    bool finished = false;
    r->onFinished = [&](HttpRequest&) { finished = true; };
    r->startAsynchronous();
    ASSERT_TRUE(RunLoop::runUntil([&] { return finished; }, 20));
    EXPECT_EQ(r->responseStatusCode(), 404);
    EXPECT_EQ(r->responseData(), "no such thing");
}

// A 416 proves the held part whole only when it names exactly its size for
// the same file; otherwise the transfer starts over, and a 416 to that
// (a request without Range) is a failure, not an empty file.
TEST_F(HttpClient, A416FailsUnlessItProvesTheHeldFileWhole) {
    // held is 4000 bytes with validator v1, and every answer the server gives is 416, whatever was
    // asked.
    const std::string held = patternBytes(4000);
    struct Case {
        const char* name;
        std::string contentRange;  // of every 416 answer
        std::string etag;
        bool finishes;
    } cases[] = {
        {"whole: the size held", "bytes */4000", "\"v1\"", true},
        {"another size", "bytes */9000", "\"v1\"", false},
        {"no Content-Range", "", "\"v1\"", false},
        {"the size held, but another file", "bytes */4000", "\"v2\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.get("/f.bin", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 416;
            if (!c.contentRange.empty()) res.set_header("Content-Range", c.contentRange);
            res.set_header("ETag", c.etag);
        });
        const std::string dest = path("f.bin"), temp = path("f.part");
        std::remove(dest.c_str());
        writeAll(temp, held);
        writeAll(HttpRequest::validatorPath(temp), "\"v1\"\n");
        Download d(server.url("/f.bin"), dest, temp);
        ASSERT_TRUE(d.run());
        auto reqs = server.requests();
        if (c.finishes) {
            ASSERT_EQ(d.finished, 1);
            EXPECT_EQ(readAll(dest), held);
            EXPECT_EQ(reqs.size(), 1u);
            continue;
        }
        ASSERT_EQ(d.failed, 1);
        EXPECT_EQ(d.request->error()->code, static_cast<int>(HttpErrorCode::ErrorStatus));
        EXPECT_EQ(readAll(dest), "<missing>");
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_TRUE(reqs[0].hasHeader("Range"));
        EXPECT_FALSE(reqs[1].hasHeader("Range"));
    }
}

// The bytes are stored as they come, and ranges count them: downloads ask for
// no content coding, and a held part continues only in the coding it began in.
TEST_F(HttpClient, AHeldPartContinuesOnlyInItsOwnContentCoding) {
    const std::string body = patternBytes(20000);
    struct Case {
        const char* name;
        std::string record;        // beside the held part
        std::string answerCoding;  // of the 206 answer ("" = none)
        size_t requests;           // 1: continued, 2: restarted from zero
    } cases[] = {
        {"identity held, identity answered", "\"v1\"\n", "", 1},
        {"identity held (record without coding), gzip answered", "\"v1\"\n", "gzip", 2},
        {"gzip held, identity answered", "\"v1\"\ngzip\n", "", 2},
        {"gzip held, gzip answered", "\"v1\"\ngzip\n", "gzip", 1},
    };
    // The record beside the part is the validator line, then the coding line when the part was
    // stored coded; no second line means identity. A 206 in a coding other than the part's must
    // restart, as when identity is held and gzip answered, giving two requests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        LoopbackServer::Resource resource;
        resource.body = body;
        resource.etag = "\"v1\"";
        if (!c.answerCoding.empty()) resource.extraHeaders.emplace("Content-Encoding", c.answerCoding);
        server.serve("/f.bin", resource);
        const std::string dest = path("f.bin"), temp = path("f.part");
        std::remove(dest.c_str());
        writeAll(temp, body.substr(0, 5000));
        writeAll(HttpRequest::validatorPath(temp), c.record);
        Download d(server.url("/f.bin"), dest, temp);
        ASSERT_TRUE(d.run());
        ASSERT_EQ(d.finished, 1) << d.request->error()->message;
        EXPECT_EQ(readAll(dest), body);
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), c.requests);
        // Every request, resumed or restarted, sends Accept-Encoding: identity.
        for (const auto& r : reqs) EXPECT_EQ(r.header("Accept-Encoding"), "identity");
        EXPECT_TRUE(reqs[0].hasHeader("Range"));
    }

    // The coding of a part is kept beside its validator when it is cut off.
    LoopbackServer server;
    // The answer is labelled gzip but carries the plain pattern. The provider writes 1000 bytes
    // and then drops the connection, so the part holds exactly those bytes and the record gets
    // gzip as its second line.
    server.get("/g.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"v3\"");
        res.set_header("Content-Encoding", "gzip");
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // connection lost
                                     sink.write(body.data(), 1000);
                                     return true;
                                 });
    });
    const std::string temp = path("g.part");
    Download d(server.url("/g.bin"), path("g.bin"), temp);
    ASSERT_TRUE(d.run());
    ASSERT_EQ(d.failed, 1);
    EXPECT_EQ(readAll(temp), body.substr(0, 1000));
    EXPECT_EQ(readAll(HttpRequest::validatorPath(temp)), "\"v3\"\ngzip\n");
}

// A folder on another file system than the test's folder, or "" when there is none.
std::string folderOnAnotherFileSystem(const std::string& than) {
    struct stat here {
    }, shm{};
    // st_dev names the file system a path lives on. When /dev/shm cannot be read or shares the
    // test folder's device, there is no second file system.
    if (::stat(than.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        return {};
    }
    // g_mkdtemp fills in the XXXXXX of the duplicated template, creates the folder and returns the
    // same buffer, which is freed once copied.
    char* dir = g_mkdtemp(g_strdup("/dev/shm/tdl-xfs-XXXXXX"));
    std::string out = dir ? dir : "";
    g_free(dir);
    return out;
}

// Lists a folder's entries sorted, so tests can compare exact sets of names. A folder that cannot
// be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (GDir* d = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char* n = g_dir_read_name(d)) names.emplace_back(n);
        g_dir_close(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Temporary folder and destination on two file systems (a memory file system
// and the disk): the finished file is copied beside the destination, flushed
// and given the destination's name in one step. A copy that fails half-way (a full disk) leaves the
// destination as it was, no copy behind, and the temporary file for a retry.
// A fixed free-space reserve for one test.
struct FixedReserve {
    // Sets the free-space reserve for its lifetime and clears it with nullopt on destruction, even
    // when an assertion leaves the test early.
    explicit FixedReserve(std::optional<uint64_t> bytes) { HttpRequest::setFreeSpaceReserve(bytes); }
    ~FixedReserve() { HttpRequest::setFreeSpaceReserve(std::nullopt); }
};

TEST_F(HttpClient, AMoveAcrossFileSystemsNeverLeavesAPartialFile) {
    const std::string tempFolder = folderOnAnotherFileSystem(dir_);
    if (tempFolder.empty()) GTEST_SKIP() << "no second file system (/dev/shm) here";
    // /dev/shm may be smaller than the reserve a download leaves free.
    FixedReserve reserve(0);
    const std::string body = patternBytes(3 * 1024 * 1024);
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = body;
    resource.etag = "\"v1\"";
    server.serve("/big.bin", resource);
    const std::string folder = path("downloads");
    g_mkdir(folder.c_str(), 0755);

    // The part is on /dev/shm and the destination on the test folder's file system, so finishing
    // needs a copy. Afterwards only big.bin is in the folder and the temp folder is empty.
    Download moved(server.url("/big.bin"), folder + "/big.bin", tempFolder + "/big.part");
    ASSERT_TRUE(moved.run());
    ASSERT_EQ(moved.finished, 1) << moved.request->error()->message;
    EXPECT_EQ(readAll(folder + "/big.bin"), body);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(namesIn(tempFolder).empty());

    // The held part is whole (the server says so with a 416), so only the
    // copy writes, and the file size limit makes it fail half-way.
    const std::string temp = tempFolder + "/again.part";
    // The whole body is held with validator v1. Range bytes=3145728- gets a 416 proving it whole,
    // so no body bytes are written and only the copy touches disk.
    writeAll(temp, body);
    writeAll(HttpRequest::validatorPath(temp), "\"v1\"\n");
    writeAll(folder + "/again.bin", "the user's earlier file");
    Download full(server.url("/big.bin"), folder + "/again.bin", temp);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ is ignored so that passing RLIMIT_FSIZE makes the write fail with an error rather
    // than end the process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // A 1 MiB limit stops the 3 MiB copy a third of the way through.
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and handler are restored right after run() returns, before any assertion can leave
    // the test.
    bool ran = full.run();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(ran);
    ASSERT_EQ(full.failed, 1);
    EXPECT_EQ(full.request->error()->code, static_cast<int>(HttpErrorCode::FileManagement));
    EXPECT_EQ(readAll(folder + "/again.bin"), "the user's earlier file");
    // The folder still lists only the two earlier names, so no half-written copy is left under
    // another name.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"again.bin", "big.bin"}));
    EXPECT_EQ(readAll(temp), body);
    EXPECT_EQ(readAll(HttpRequest::validatorPath(temp)), "\"v1\"\n");

    // The retry finds the part whole and puts it beside the user's file,
    // never over it: the copy is tried under each name the owner gives.
    Download retry(server.url("/big.bin"), folder + "/again.bin", temp);
    // big.bin is already taken by the first download, so the copy must pass over it and land at
    // again-1.bin. The callback hands out one name per call.
    std::vector<std::string> offered = {folder + "/big.bin", folder + "/again-1.bin"};
    retry.request->onDestinationTaken = [&](HttpRequest&) {
        std::string next = offered.front();
        offered.erase(offered.begin());
        return next;
    };
    ASSERT_TRUE(retry.run());
    ASSERT_EQ(retry.finished, 1) << retry.request->error()->message;
    EXPECT_EQ(retry.request->downloadDestinationPath(), folder + "/again-1.bin");
    EXPECT_TRUE(readAll(folder + "/again-1.bin") == body);
    EXPECT_EQ(readAll(folder + "/again.bin"), "the user's earlier file");
    EXPECT_TRUE(readAll(folder + "/big.bin") == body);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"again-1.bin", "again.bin", "big.bin"}));
    EXPECT_TRUE(namesIn(tempFolder).empty());
    g_rmdir(tempFolder.c_str());
}

// A finished file copied to a destination on another disk leaves that disk
// its free-space reserve, as the download left its own.
TEST_F(HttpClient, ACopyToAnotherDiskLeavesItsReserve) {
    constexpr uint64_t MiB = 1024 * 1024;
    const std::string body = patternBytes(3 * MiB);
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = body;
    server.serve("/big.bin", resource);
    const std::string folder = path("small");
    g_mkdir(folder.c_str(), 0755);
    // An 8 MiB file system mounted at folder; the test is skipped where none can be mounted.
    SmallDisk disk(folder, 8 * MiB);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.error();
    struct Case {
        uint64_t reserve;
        bool fits;  // 3 MiB on a disk of 8 MiB
    };
    // A 3 MiB copy on 8 MiB leaves at most 5 MiB free. That is below a 6 MiB reserve, so the copy
    // is refused; with 1 MiB it fits, and at least 1 MiB must stay free.
    for (const Case c : {Case{6 * MiB, false}, Case{1 * MiB, true}}) {
        SCOPED_TRACE(c.reserve);
        FixedReserve reserve(c.reserve);
        // The temporary file is in the test folder and the destination on the small disk, so
        // finishing copies across.
        const std::string temp = path("big.part");
        Download d(server.url("/big.bin"), folder + "/big.bin", temp);
        ASSERT_TRUE(d.run());
        if (c.fits) {
            ASSERT_EQ(d.finished, 1) << d.request->error()->message;
            EXPECT_TRUE(readAll(folder + "/big.bin") == body);
            EXPECT_FALSE(fileExists(temp));
            EXPECT_GE(disk.freeBytes(), c.reserve);
        } else {
            ASSERT_EQ(d.failed, 1);
            EXPECT_EQ(d.request->error()->code, static_cast<int>(HttpErrorCode::FileManagement));
            EXPECT_NE(d.request->error()->message.find("not enough free space"), std::string::npos)
                << d.request->error()->message;
            // When refused, nothing at all is written onto the small disk.
            EXPECT_TRUE(namesIn(folder).empty());
            EXPECT_TRUE(readAll(temp) == body) << "the whole file waits in its temporary place";
        }
    }
}

// A POST with a body and content type but no destination. The echoed reply stays in memory and is
// read with responseData().
TEST_F(HttpClient, WithoutDestinationTheBodyStaysInMemory) {
    LoopbackServer server;
    server.post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("got " + req.body + " as " + req.get_header_value("Content-Type"), "text/plain");
    });
    auto r = HttpRequest::create(server.url("/echo"));
    r->setPostBody("a=1", "application/x-www-form-urlencoded");
    bool finished = false;
    r->onFinished = [&](HttpRequest&) { finished = true; };
    r->startAsynchronous();
    ASSERT_TRUE(RunLoop::runUntil([&] { return finished; }, 20));
    EXPECT_EQ(r->responseData(), "got a=1 as application/x-www-form-urlencoded");
}

TEST_F(HttpClient, TheResponseHeadersCallbackMayChangeTheDestination) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "clip";
    resource.extraHeaders = {{"Content-Disposition", "attachment; filename=\"clip.mp4\""}};
    server.serve("/get.php", resource);
    Download d(server.url("/get.php"), path("get.php"), path("get.part"));
    // The header is found under its lower-case name. Setting a new destination here, before the
    // body is saved, sends the file to clip.mp4 and creates nothing at get.php.
    d.request->onResponseHeaders = [&](HttpRequest& r, const HttpHeaders& h) {
        EXPECT_EQ(h.at("content-disposition"), "attachment; filename=\"clip.mp4\"");
        r.setDownloadDestinationPath(path("clip.mp4"));
    };
    ASSERT_TRUE(d.run());
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(readAll(path("clip.mp4")), "clip");
    EXPECT_FALSE(fileExists(path("get.php")));
}

// failWithError inside onFinished runs onFailed before it returns, as the order finished, failed,
// after fail shows. The file already moved stays in place.
TEST_F(HttpClient, FailingFromTheFinishedCallbackDeliversFailedAtOnce) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "short";
    server.serve("/s", resource);
    Download d(server.url("/s"), path("s"), path("s.part"));
    std::vector<std::string> order;
    d.request->onFinished = [&](HttpRequest& r) {
        order.push_back("finished");
        r.failWithError(HttpError::timedOut());
        order.push_back("after fail");
    };
    d.request->onFailed = [&](HttpRequest& r) {
        order.push_back("failed");
        ++d.failed;
        EXPECT_EQ(r.error()->code, 2);
        EXPECT_EQ(r.error()->message, "The request timed out");
    };
    ASSERT_TRUE(d.run());
    EXPECT_EQ(order, (std::vector<std::string>{"finished", "failed", "after fail"}));
    EXPECT_EQ(readAll(path("s")), "short");  // the file stays where it landed
}

// --- time-out ---------------------------------------------------------------

TEST_F(HttpClient, ASilentServerTimesOut) {
    struct Case {
        const char* name;
        bool sendSomeFirst;
    } cases[] = {{"no response at all", false}, {"stalls in the body", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        LoopbackServer* s = &server;
        // In one case the handler blocks before answering. In the other, 1000 bytes go out and
        // then the provider blocks. Either way nothing arrives for longer than the 1-second
        // time-out, well inside the 30-second wait.
        server.get("/stall", [s, &c](const httplib::Request&, httplib::Response& res) {
            if (!c.sendSomeFirst) {
                s->waitForRelease();
                res.set_content("late", "text/plain");
                return;
            }
            res.set_content_provider(100000, "video/mp4",
                                     [s](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             sink.write(std::string(1000, 'a').data(), 1000);
                                             return true;
                                         }
                                         s->waitForRelease();
                                         return false;
                                     });
        });
        Download d(server.url("/stall"), path("stall"), path("stall.part"), 1.0);
        ASSERT_TRUE(d.run(30));
        ASSERT_EQ(d.failed, 1);
        EXPECT_EQ(d.request->error()->code, static_cast<int>(HttpErrorCode::TimedOut));
        EXPECT_EQ(d.request->error()->message, "The request timed out");
        // Release unblocks the handler thread so the server can stop at the end of the iteration.
        server.release();
    }
}

// --- queue ----------------------------------------------------------------

TEST_F(HttpClient, AtMostFourRunAndTheRestWaitInOrder) {
    LoopbackServer server;
    LoopbackServer* s = &server;
    // Every /q/ request blocks in its handler until released, so blockedCount shows how many
    // reached the server at once.
    server.get("/q/.*", [s](const httplib::Request&, httplib::Response& res) {
        s->waitForRelease();
        res.set_content("ok", "text/plain");
    });
    std::vector<std::unique_ptr<Download>> downloads;
    for (int i = 0; i < 6; ++i) {
        downloads.push_back(std::make_unique<Download>(server.url("/q/" + std::to_string(i)),
                                                       path("q" + std::to_string(i)),
                                                       path("q" + std::to_string(i) + ".part")));
        downloads.back()->request->startAsynchronous();
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 4; }, 20));
    RunLoop::runFor(0.3);  // room for a fifth, which must not come
    EXPECT_EQ(server.blockedCount(), 4);
    // Six started: four running and two waiting in the shared queue.
    EXPECT_EQ(HttpQueue::shared().runningCount(), 4u);
    EXPECT_EQ(HttpQueue::shared().waitingCount(), 2u);
    std::set<std::string> firstFour;
    for (const auto& r : server.requests()) firstFour.insert(r.path);
    EXPECT_EQ(firstFour, (std::set<std::string>{"/q/0", "/q/1", "/q/2", "/q/3"}));

    // Releasing frees the first four. The two that waited then start and block, giving six
    // requests with two blocked.
    server.release();
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return server.requestCount() == 6 && server.blockedCount() == 2; }, 20));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 6u);
    // The two that waited come next (they start together, so either may arrive first).
    EXPECT_EQ((std::set<std::string>{reqs[4].path, reqs[5].path}), (std::set<std::string>{"/q/4", "/q/5"}));
    server.release();
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            for (auto& d : downloads)
                if (!d->done()) return false;
            return true;
        },
        20));
    for (auto& d : downloads) EXPECT_EQ(d->finished, 1);
    // The server never saw more than four requests at once.
    EXPECT_EQ(server.maxConcurrent(), 4);
}

TEST_F(HttpClient, OneAtATimeKeepsFirstInFirstOut) {
    // A limit of one makes transfers run strictly one after another, so finish order and arrival
    // order must both be 0 to 4. tag carries each request's index.
    HttpQueue::shared().setMaxConcurrent(1);
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "z";
    server.serve("/z", resource);
    std::vector<int> finishedOrder;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 5; ++i) {
        auto r = HttpRequest::create(server.url("/z?n=" + std::to_string(i)));
        r->tag = i;
        r->onFinished = [&](HttpRequest& req) { finishedOrder.push_back(static_cast<int>(req.tag)); };
        r->startAsynchronous();
        requests.push_back(r);
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return finishedOrder.size() == 5; }, 20));
    EXPECT_EQ(finishedOrder, (std::vector<int>{0, 1, 2, 3, 4}));
    auto reqs = server.requests();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(reqs[static_cast<size_t>(i)].target, "/z?n=" + std::to_string(i));
    EXPECT_EQ(server.maxConcurrent(), 1);
}

TEST_F(HttpClient, ManyRequestsAllLandIntact) {
    LoopbackServer server;
    server.get("/n/.*", [](const httplib::Request& req, httplib::Response& res) {
        // The seed is the number after "/n/", and the body is 20000 + 97 * seed bytes, so the 40
        // files differ in length and content.
        unsigned seed = static_cast<unsigned>(std::stoul(req.path.substr(3)));
        res.set_content(patternBytes(20000 + seed * 97, seed), "application/octet-stream");
    });
    std::vector<std::unique_ptr<Download>> downloads;
    for (unsigned i = 0; i < 40; ++i) {
        downloads.push_back(std::make_unique<Download>(server.url("/n/" + std::to_string(i)),
                                                       path("n" + std::to_string(i)),
                                                       path("n" + std::to_string(i) + ".part")));
        downloads.back()->request->startAsynchronous();
    }
    // Cancel a few while they wait or run.
    for (unsigned i = 5; i < 40; i += 9) downloads[i]->request->cancel();
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            for (auto& d : downloads)
                if (!d->done()) return false;
            return true;
        },
        60));
    for (unsigned i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        // Matches the cancelled indices 5, 14, 23 and 32, every ninth from 5. Those must fail and
        // leave no destination file.
        if (i >= 5 && (i - 5) % 9 == 0) {
            EXPECT_EQ(downloads[i]->failed, 1);
            EXPECT_FALSE(fileExists(path("n" + std::to_string(i))));
            continue;
        }
        EXPECT_EQ(downloads[i]->finished, 1);
        EXPECT_EQ(readAll(path("n" + std::to_string(i))), patternBytes(20000 + i * 97, i));
    }
    EXPECT_LE(server.maxConcurrent(), 4);
}

// --- cancel -----------------------------------------------------------------

TEST_F(HttpClient, CancelDeliversTheCancelledErrorAndKeepsThePartialFile) {
    LoopbackServer server;
    LoopbackServer* s = &server;
    const std::string body = patternBytes(50000);
    // The answer announces 50000 bytes, sends 20000, then blocks until released.
    server.get("/big", [s, &body](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "video/mp4",
                                 [s, &body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body.data(), 20000);
                                         return true;
                                     }
                                     s->waitForRelease();
                                     return false;
                                 });
    });
    const std::string temp = path("big.part");
    Download d(server.url("/big"), path("big"), temp);
    d.request->startAsynchronous();
    // Waits for the first progress fraction, which means bytes have reached the receiver.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !d.receiver->fractions.empty() || d.done(); }, 20));
    ASSERT_FALSE(d.done());
    d.request->cancel();
    // Delivered before cancel() returns.
    EXPECT_EQ(d.failed, 1);
    EXPECT_TRUE(d.request->isCancelled());
    ASSERT_TRUE(d.request->error());
    EXPECT_TRUE(d.request->error()->isCancelled());
    EXPECT_EQ(d.request->error()->code, 4);
    EXPECT_EQ(readAll(temp), body.substr(0, 20000));
    // Running the loop further must not bring a second callback.
    RunLoop::runFor(0.2);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(d.finished, 0);
    // removeTemporaryDownloadFile returns true when it deletes the kept part.
    EXPECT_TRUE(d.request->removeTemporaryDownloadFile());
    EXPECT_FALSE(fileExists(temp));
    server.release();
}

TEST_F(HttpClient, ARetryAfterCancelResumesWhereTheCancelledOneStopped) {
    LoopbackServer server;
    LoopbackServer* s = &server;
    const std::string body = patternBytes(80000, 5);
    LoopbackServer::Resource resource;
    resource.body = body;
    resource.lastModified = "Mon, 07 Dec 2026 10:00:00 GMT";
    std::atomic<int> calls{0};
    // The first answer gives Last-Modified only, sends 30000 of 80000 bytes and then stalls. Later
    // answers come from serveBytes.
    server.get("/r.mp4", [&, s](const httplib::Request& req, httplib::Response& res) {
        if (calls++ > 0) {
            LoopbackServer::serveBytes(req, res, resource);
            return;
        }
        res.set_header("Last-Modified", resource.lastModified);
        res.set_content_provider(body.size(), "video/mp4",
                                 [s, &body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body.data(), 30000);
                                         return true;
                                     }
                                     s->waitForRelease();
                                     return false;
                                 });
    });
    const std::string dest = path("r.mp4"), temp = path("r.part");
    Download first(server.url("/r.mp4"), dest, temp);
    first.request->startAsynchronous();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !first.receiver->fractions.empty(); }, 20));
    first.request->cancel();
    server.release();

    // A new Download with the same URL and paths finds the 30000-byte part and its date validator,
    // hence bytes=30000- and that date in If-Range.
    Download retry(first.request->url(), dest, temp);
    ASSERT_TRUE(retry.run());
    ASSERT_EQ(retry.finished, 1);
    EXPECT_EQ(readAll(dest), body);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].header("Range"), "bytes=30000-");
    EXPECT_EQ(reqs[1].header("If-Range"), resource.lastModified);
}

// Two downloads of one file given the same temporary file (a double tap on
// one link) must not write into it at once: the second waits for the first.
TEST_F(HttpClient, TwoRequestsSharingATemporaryFileNeverWriteItAtOnce) {
    LoopbackServer server;
    LoopbackServer* s = &server;
    const std::string body = patternBytes(90000, 11);
    LoopbackServer::Resource resource;
    resource.body = body;
    resource.etag = "\"same\"";
    std::atomic<int> calls{0};
    // The first answer sends 40000 bytes, waits for release, then writes the rest. Later calls are
    // served from resource.
    server.get("/same.mp4", [&, s](const httplib::Request& req, httplib::Response& res) {
        if (calls++ > 0) {
            LoopbackServer::serveBytes(req, res, resource);
            return;
        }
        // The first answer stalls half way until released.
        res.set_header("ETag", resource.etag);
        res.set_content_provider(body.size(), "video/mp4",
                                 [s, &body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body.data(), 40000);
                                         return true;
                                     }
                                     s->waitForRelease();
                                     sink.write(body.data() + offset, body.size() - offset);
                                     return true;
                                 });
    });
    const std::string dest = path("same.mp4"), temp = path("same.part");
    Download first(server.url("/same.mp4"), dest, temp);
    Download second(server.url("/same.mp4"), dest, temp);
    // The first one's file is never replaced: the second goes beside it.
    second.request->onDestinationTaken = [&](HttpRequest&) { return path("same-1.mp4"); };
    first.request->startAsynchronous();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !first.receiver->fractions.empty(); }, 20));
    second.request->startAsynchronous();
    // The second one does not start while the first one holds the file.
    RunLoop::runFor(0.5);
    EXPECT_FALSE(second.done());
    // Only one request has reached the server: the second is held back while the first has the
    // temporary file.
    EXPECT_EQ(server.requestCount(), 1u);
    // blockedCount of 1 confirms the first handler is waiting before it is released.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 20));
    server.release();
    ASSERT_TRUE(RunLoop::runUntil([&] { return first.done() && second.done(); }, 20));
    EXPECT_EQ(first.finished, 1) << (first.request->error() ? first.request->error()->message : "");
    EXPECT_EQ(second.finished, 1) << (second.request->error() ? second.request->error()->message : "");
    EXPECT_EQ(readAll(dest), body);
    // The second runs after the first has finished, finds the destination taken, and lands at
    // same-1.mp4.
    EXPECT_TRUE(readAll(path("same-1.mp4")) == body);
    EXPECT_FALSE(fileExists(temp));

    // A failed first one leaves its part for the one that waited, which resumes it.
    std::remove(dest.c_str());
    // A 1000-byte part is put back. third uses the same temporary file for another URL whose
    // handler blocks, so fourth must wait, then continue from byte 1000 once third is cancelled.
    writeAll(temp, body.substr(0, 1000));
    Download third(server.url("/stalls"), path("other"), temp);
    Download fourth(server.url("/same.mp4"), dest, temp);
    server.get("/stalls", [s](const httplib::Request&, httplib::Response& res) {
        s->waitForRelease();
        res.set_content("late", "text/plain");
    });
    third.request->startAsynchronous();
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 20));
    fourth.request->startAsynchronous();
    RunLoop::runFor(0.3);
    EXPECT_FALSE(fourth.done());
    third.request->cancel();
    server.release();
    ASSERT_TRUE(RunLoop::runUntil([&] { return fourth.done(); }, 20));
    EXPECT_EQ(fourth.finished, 1);
    EXPECT_EQ(readAll(dest), body);
    EXPECT_EQ(server.requestsFor("/same.mp4").back().header("Range"), "bytes=1000-");
}

TEST_F(HttpClient, CancellingAWaitingRequestNeverReachesTheServer) {
    HttpQueue::shared().setMaxConcurrent(1);
    LoopbackServer server;
    LoopbackServer* s = &server;
    server.get("/hold", [s](const httplib::Request&, httplib::Response& res) {
        s->waitForRelease();
        res.set_content("ok", "text/plain");
    });
    Download running(server.url("/hold"), path("a"), path("a.part"));
    // No handler serves /never; the check is only that no request for it ever reaches the server.
    Download waiting(server.url("/never"), path("b"), path("b.part"));
    running.request->startAsynchronous();
    waiting.request->startAsynchronous();
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 20));
    // Cancelling while it waits fails the request at once with the cancelled error and takes it
    // off the waiting list.
    waiting.request->cancel();
    EXPECT_EQ(waiting.failed, 1);
    EXPECT_TRUE(waiting.request->error()->isCancelled());
    EXPECT_EQ(HttpQueue::shared().waitingCount(), 0u);
    server.release();
    ASSERT_TRUE(RunLoop::runUntil([&] { return running.done(); }, 20));
    EXPECT_EQ(running.finished, 1);
    EXPECT_TRUE(server.requestsFor("/never").empty());
}

// --- user agent -------------------------------------------------------------

TEST_F(HttpClient, TheRegisteredUserAgentIsSent) {
    LoopbackServer server;
    LoopbackServer::Resource resource;
    resource.body = "ua";
    server.serve("/ua", resource);
    // A request that sets no agent sends the UserAgent string from the standard defaults;
    // setUserAgent on b overrides it.
    UserDefaults::standard().setString("UserAgent", "TarskTest/1.0 (phone)");
    Download a(server.url("/ua"), path("ua1"), path("ua1.part"));
    ASSERT_TRUE(a.run());
    Download b(server.url("/ua"), path("ua2"), path("ua2.part"));
    b.request->setUserAgent("Own/2");
    ASSERT_TRUE(b.run());
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("User-Agent"), "TarskTest/1.0 (phone)");
    EXPECT_EQ(reqs[1].header("User-Agent"), "Own/2");
}

// --- authentication ---------------------------------------------------------

class HttpClientAuth : public test::HttpClientTest {
  protected:
    void SetUp() override {
        test::HttpClientTest::SetUp();
        server_ = std::make_unique<LoopbackServer>();
        // Any /vault/ request without the one accepted Authorization value gets a 401 with a Basic
        // challenge for realm Vault.
        server_->get("/vault/.*", [](const httplib::Request& req, httplib::Response& res) {
            // "user:open sesame"
            if (req.get_header_value("Authorization") == "Basic dXNlcjpvcGVuIHNlc2FtZQ==") {
                res.set_content("treasure", "application/octet-stream");
                return;
            }
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"Vault\"");
            res.set_content("denied", "text/plain");
        });
    }
    // The prompt is a static of HttpRequest, so it is cleared before the next test can see it.
    void TearDown() override {
        HttpRequest::setAuthenticationPrompt(nullptr);
        server_.reset();
        test::HttpClientTest::TearDown();
    }
    // Returns a download with keychain persistence and the dialog on. unique_ptr keeps the
    // Download at a fixed address for its callbacks.
    std::unique_ptr<Download> download(const std::string& name) {
        auto d = std::make_unique<Download>(server_->url("/vault/" + name), path(name), path(name + ".part"));
        d->request->setUseKeychainPersistence(true);
        d->request->setShouldPresentAuthenticationDialog(true);
        return d;
    }
    std::unique_ptr<LoopbackServer> server_;
    // Every challenge passed to the prompt, in order.
    std::vector<HttpAuthChallenge> challenges_;
};

TEST_F(HttpClientAuth, PromptedCredentialsAreUsedAndKeptForTheRealm) {
    // The first prompt answers a wrong password and the second the right one, each 0.05 s later. n
    // is the count when the prompt was shown.
    HttpRequest::setAuthenticationPrompt([this](const HttpAuthChallenge& c, auto reply) {
        challenges_.push_back(c);
        // Answer later, as a real alert would.
        performAfter(0.05, [reply, n = challenges_.size()] {
            reply(HttpCredentials{"user", n == 1 ? "wrong" : "open sesame"});
        });
    });
    auto d = download("one");
    ASSERT_TRUE(d->run());
    ASSERT_EQ(d->finished, 1) << d->request->error()->message;
    EXPECT_EQ(readAll(path("one")), "treasure");
    ASSERT_EQ(challenges_.size(), 2u);
    EXPECT_EQ(challenges_[0].host, "127.0.0.1");
    EXPECT_EQ(challenges_[0].realm, "Vault");
    // failureCount counts earlier rejected answers within this request: 0, then 1.
    EXPECT_EQ(challenges_[0].failureCount, 0);
    EXPECT_EQ(challenges_[1].failureCount, 1);

    // Same host and realm: the kept login answers without a prompt.
    auto again = download("two");
    ASSERT_TRUE(again->run());
    EXPECT_EQ(again->finished, 1);
    // The second download for the same host and realm finishes with no new prompt, so there are
    // still two challenges.
    EXPECT_EQ(challenges_.size(), 2u);
    std::optional<HttpCredentials> kept;
    HttpCredentialStore::shared().lookup("127.0.0.1", "Vault", [&](auto c) { kept = c; });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->user, "user");
}

TEST_F(HttpClientAuth, ACancelledPromptFailsTheRequest) {
    // Replying with nullopt declines. The request fails with Authentication after one challenge
    // and leaves no file.
    HttpRequest::setAuthenticationPrompt([this](const HttpAuthChallenge& c, auto reply) {
        challenges_.push_back(c);
        reply(std::nullopt);
    });
    auto d = download("no");
    ASSERT_TRUE(d->run());
    ASSERT_EQ(d->failed, 1);
    EXPECT_EQ(d->request->error()->code, static_cast<int>(HttpErrorCode::Authentication));
    EXPECT_EQ(challenges_.size(), 1u);
    EXPECT_FALSE(fileExists(path("no")));
}

TEST_F(HttpClientAuth, WithoutAPromptA401FailsTheRequest) {
    auto d = download("none");
    // With the dialog off the prompt is never shown, so the 401 ends the request.
    d->request->setShouldPresentAuthenticationDialog(false);
    ASSERT_TRUE(d->run());
    ASSERT_EQ(d->failed, 1);
    EXPECT_EQ(d->request->error()->code, static_cast<int>(HttpErrorCode::Authentication));
}

// A realm as long as a header line may be reaches the prompt whole.
TEST_F(HttpClientAuth, ALongRealmReachesThePrompt) {
    // A 90 KiB realm with a charset parameter after it must reach the prompt whole. The server
    // accepts any Authorization header.
    const std::string realm(90 * 1024, 'r');
    server_->get("/long/.*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Authorization")) {
            res.set_content("ok", "text/plain");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"" + realm + "\", charset=\"UTF-8\"");
    });
    HttpRequest::setAuthenticationPrompt([this](const HttpAuthChallenge& c, auto reply) {
        challenges_.push_back(c);
        reply(HttpCredentials{"user", "pw"});
    });
    Download d(server_->url("/long/f"), path("long"), path("long.part"));
    d.request->setShouldPresentAuthenticationDialog(true);
    ASSERT_TRUE(d.run());
    ASSERT_EQ(d.finished, 1);
    ASSERT_EQ(challenges_.size(), 1u);
    EXPECT_EQ(challenges_[0].realm, realm);
}

}  // namespace
}  // namespace tdl

namespace tdl {
namespace {

// A process that exits with transfers still running (and requests held by
// the static queue) must end cleanly.
TEST(HttpClientExit, ExitWithTransfersInFlightIsClean) {
    // The threadsafe style re-runs the test binary for the child instead of forking a process that
    // already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Inside the child: a temporary home, a server never freed, and six downloads, four running
    // and two waiting. It exits with 0 only if four got blocked, so code 0 shows both that the
    // setup worked and that exit with live transfers ended normally.
    EXPECT_EXIT(
        {
            char* dir = g_dir_make_tmp("tdl-http-exit-XXXXXX", nullptr);
            AppContainer::setHome(std::string(dir) + "/home");
            auto* server = new LoopbackServer;  // left running on purpose
            LoopbackServer* s = server;
            server->get("/hold", [s](const httplib::Request&, httplib::Response& res) {
                s->waitForRelease();
                res.set_content("x", "text/plain");
            });
            std::vector<std::shared_ptr<HttpRequest>> held;
            for (int i = 0; i < 6; ++i) {
                auto r = HttpRequest::create(server->url("/hold"));
                r->setDownloadDestinationPath(std::string(dir) + "/f" + std::to_string(i));
                r->startAsynchronous();
                held.push_back(r);
            }
            RunLoop::runUntil([&] { return server->blockedCount() == 4; }, 20);
            std::exit(server->blockedCount() == 4 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tdl
