// Transfers of the download manager against a real loopback server.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <optional>

#include "DownloadsTestSupport.h"
#include "platform/net/HttpQueue.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/SmallDisk.h"

using namespace tdl;
using namespace tdl::test;

namespace {

// Empty fixture: the tests below run under their own suite name on top of DownloadsTest's setup.
class DlManTransfers : public DownloadsTest {};

// A handler that announces the whole body and drops the connection after cut bytes.
LoopbackServer::Handler cutAnswer(const std::string& body, size_t cut, std::string etag = {}) {
    // The handler captures body, cut and etag by value, so it stays usable after the caller's
    // strings are gone.
    return [body, cut, etag](const httplib::Request&, httplib::Response& res) {
        // The ETag is sent only when one was given, so transfers that resume can be offered a
        // validator and the others get none.
        if (!etag.empty()) res.set_header("ETag", etag);
        // The full body size is announced as the length, but the provider writes only up to cut.
        // For example, with a 300000-byte body and a cut of 100000, the first call at offset 0
        // writes 100000 bytes. The next call, at offset 100000, returns false and drops the
        // connection with two thirds of the announced body missing.
        res.set_content_provider(body.size(), "video/mp4",
                                 [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= cut) return false;
                                     sink.write(body.data() + offset, cut - offset);
                                     return true;
                                 });
    };
}

// Builds the description that server.serve takes for a static answer; the ETag stays empty unless
// one is passed.
LoopbackServer::Resource resource(std::string body, std::string type, std::string etag = {}) {
    LoopbackServer::Resource r;
    r.body = std::move(body);
    r.contentType = std::move(type);
    r.etag = std::move(etag);
    return r;
}

}  // namespace

// The cases show the naming rule. Leading dots, path components and bidirectional controls are
// stripped. When the name is taken, an underscore is added to the stem before the last extension,
// and more are added while that name is taken too. A name with no extension gets an underscore and
// a trailing dot.
TEST_F(DlManTransfers, UniqueNamesFollowTheRuleAndStayShortEnough) {
    auto manager = DlMan::sharedInstance();
    // These files exist before any call, so only "new.mp4" and "..new.mp4" find their plain name
    // free. "clip.mp4" needs two underscores because "clip_.mp4" is taken as well.
    for (const char* name : {"clip.mp4", "clip_.mp4", "README", "a.mp4.mp4", "x.tar.gz"})
        writeFile(doc(name), "x");
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"clip.mp4", "clip__.mp4"},
        {"README", "README_."},
        {"a.mp4.mp4", "a_.mp4"},
        {"new.mp4", "new.mp4"},
        {"x.tar.gz", "x.tar_.gz"},
        {"../../etc/passwd", "passwd"},
        {".clip.mp4", "clip__.mp4"},
        {"..new.mp4", "new.mp4"},
        // Bidirectional controls go like other control characters.
        {"invoice\u202egpj.mp4", "invoicegpj.mp4"},
        {"\u2066cl\u2069ip.mp4", "clip__.mp4"},
        {"\u202e.clip.mp4", "clip__.mp4"},
    };
    // The input name is streamed with the failure so a broken case identifies itself.
    for (const auto& c : cases) EXPECT_EQ(manager->uniqueName(c.name), c.expected) << c.name;

    // A name at the file system's limit still gets a new name at every step.
    std::string longName = std::string(251, 'n') + ".mp4";
    writeFile(doc(longName), "x");
    std::string first = manager->uniqueName(longName);
    EXPECT_NE(first, longName);
    EXPECT_LE(first.size(), 255u);
    EXPECT_TRUE(first.ends_with("_.mp4")) << first;
    // Writing the first result makes it taken too, so the second call has to reach yet another
    // name within the same limit.
    writeFile(doc(first), "x");
    std::string second = manager->uniqueName(longName);
    EXPECT_NE(second, first);
    EXPECT_LE(second.size(), 255u);

    // Invalid bytes grow when repaired: the name is measured after the
    // repair, so the underscores before the extension survive the cut.
    std::string raw = std::string(150, 'r') + std::string(40, '\xff') + "___.mp4";
    std::string repaired = manager->uniqueName(raw);
    EXPECT_LE(repaired.size(), 255u);
    EXPECT_TRUE(repaired.ends_with("\xEF\xBF\xBD___.mp4")) << repaired;
    // The shortened result must still be valid UTF-8, so the cut may not split a multi-byte
    // character.
    EXPECT_TRUE(g_utf8_validate(repaired.c_str(), static_cast<gssize>(repaired.size()), nullptr));
}

// From the cases, a transfer counts as short only when the announced length exceeds the file's
// size by more than 5242880 bytes: 9242880 against 4000000 is not short, and 9242881 is. A
// missing, unparsable or smaller announced length never counts.
TEST_F(DlManTransfers, TheShortTransferRuleReadsSixtyFourBitSizes) {
    struct Case {
        const char* announced;
        int64_t size;
        bool shortFile;
    } cases[] = {
        {"10000000", 4000000, true},
        {"9000000", 4000000, false},
        {"9242880", 4000000, false},
        {"9242881", 4000000, true},
        {nullptr, 4000000, false},
        {"garbage", 10, false},
        {"1000", 5000, false},  // a resumed answer covers only the rest
        {"2147483648", 2147483648, false},
        {"4294967296", 4294967296, false},
        {"4294967297", 4294967297, false},
        {"5368709120", 4294967296, true},
        {"4294967296", 2147483648, true},
    };
    // One scratch file is reused; each case resets it to its own size.
    const std::string path = scratch() + "/sparse.bin";
    for (const auto& c : cases) {
        writeFile(path, "");
        // A length read as 32 bits would break the larger cases. 5368709120 would wrap to
        // 1073741824, which is below 4294967296, and report false where true is expected.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);  // sparse: no disk space used
        HttpHeaders headers;
        // The header is left out entirely for the nullptr case, to exercise the path where no
        // length is announced.
        if (c.announced) headers["Content-Length"] = c.announced;
        EXPECT_EQ(DlMan::isShortTransfer(headers, path), c.shortFile)
            << (c.announced ? c.announced : "none") << " vs " << c.size;
    }
}

// A plain transfer with a known name, followed from its first row text through to the file
// landing, its attribute, its listing and the empty temporary folder.
TEST_F(DlManTransfers, KnownNameTransferLandsMarkedAndListed) {
    LoopbackServer server;
    const std::string body = pattern(200 * 1024);
    server.serve("/files/clip.mp4", resource(body, "video/mp4"));
    auto manager = DlMan::sharedInstance();
    manager->addDownloadWithNSURL(server.url("/files/clip.mp4"), "clip.mp4");
    // The row exists as soon as the call returns, before the run loop turns, because the name is
    // already known.
    ASSERT_EQ(manager->contentArray().size(), 1u);
    const auto entry = manager->contentArray()[0];
    EXPECT_EQ(entry.progress->nameLabel()->text(), "clip.mp4");
    EXPECT_EQ(entry.progress->pLab()->text(), DlMan::kStartingText);
    // The temporary name is the host directly followed by the file name, with no separator between
    // them.
    EXPECT_EQ(entry.request->temporaryFileDownloadPath(), AppContainer::tmp() + "/127.0.0.1clip.mp4");
    // Once the manager has settled, the transfer has ended one way or the other, so the checks
    // below see its final state.
    ASSERT_TRUE(settle(*manager));
    EXPECT_TRUE(entry.request->isFinished());
    EXPECT_EQ(readFile(doc("clip.mp4")), body);
    // The finished file carries this extended attribute holding the single byte 1.
    EXPECT_EQ(FileManager::extendedAttribute(doc("clip.mp4"), "user.com.apple.MobileBackup"),
              std::string(1, '\1'));
    EXPECT_EQ(rowNames(*manager), std::vector<std::string>{"clip.mp4"});
    // 200 * 1024 = 204800 bytes; 204800 / 1048576 = 0.195, which is shown rounded as "0.20 MB".
    EXPECT_EQ(entry.progress->pLab()->text(), "0.20 MB of 0.20MB (100.00%)");
    // Nothing of the transfer stays behind: not its part, nor what recorded its address.
    EXPECT_EQ(FileManager::contentsOfDirectory(AppContainer::tmp()), std::vector<std::string>{});
}

// addDownload probes the address first, unlike addDownloadWithNSURL, so rows only appear after the
// run loop has processed the probe's answer.
TEST_F(DlManTransfers, ProbeFollowsRedirectsAndNamesTheTemporaryFileAfterTheFinalHost) {
    LoopbackServer server;
    const std::string body = pattern(50000);
    // The redirect points to another path on the same server, so the probe has to follow it to
    // learn the final name.
    server.get("/watch", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", server.url("/media/movie.mp4"));
    });
    server.serve("/media/movie.mp4", resource(body, "video/mp4"));
    // This answer is chunked with no Content-Length, so the probe cannot learn a size.
    server.get("/stream", [&](const httplib::Request&, httplib::Response& res) {
        // No announced length.
        res.set_chunked_content_provider("audio/mpeg", [&](size_t offset, httplib::DataSink& sink) {
            // The first call sends 1000 bytes and the next one ends the stream, so the transfer
            // finishes despite having no length.
            if (offset == 0)
                sink.write(body.data(), 1000);
            else
                sink.done();
            return true;
        });
    });
    auto manager = DlMan::sharedInstance();
    // "embeded" is only a placeholder name; the final name comes from the probed address.
    manager->addDownload(server.url("/watch"), "embeded");
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->contentArray().size() == 1; }, 10));
    manager->addDownload(server.url("/stream"), "embeded");
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->contentArray().size() == 2; }, 10));
    ASSERT_TRUE(settle(*manager));

    const auto& redirected = *manager->contentArray()[0].request;
    // originalURL reports the address after the redirect, not the one that was added.
    EXPECT_EQ(redirected.originalURL(), server.url("/media/movie.mp4"));
    // The announced length, 50000, appears in the temporary name along with the final path's name.
    EXPECT_EQ(redirected.temporaryFileDownloadPath(), AppContainer::tmp() + "/0150000_movie.mp4");
    EXPECT_EQ(readFile(doc("movie.mp4")), body);
    const auto& unannounced = *manager->contentArray()[1].request;
    // With nothing announced, -1 stands in that name position, and the audio/mpeg answer gives an
    // .mp3 extension.
    EXPECT_EQ(FileManager::lastPathComponent(unannounced.temporaryFileDownloadPath()), "01-1_stream.mp3");
    // The placeholder never becomes a file in the folder.
    EXPECT_FALSE(exists(doc("embeded")));

    // A probe that gets no answer adds nothing.
    manager->addDownload("http://127.0.0.1:1/none.mp4", "x");
    manager->addDownload("not a url", "x");
    // The predicate is never true, so this simply runs the loop for half a second to give a late
    // row a chance to appear.
    RunLoop::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(manager->contentArray().size(), 2u);
}

// Each Content-Disposition name is reduced to its last component and has its leading dots removed.
// Empty results, "null" and names ending in a separator fall back to the URL's own name. A name
// that is taken gets the usual underscore.
TEST_F(DlManTransfers, ContentDispositionNamesStayInTheFolderShown) {
    struct Case {
        std::string header, expected;
    } cases[] = {
        {"attachment; filename=\"My Clip.mp4\"", "My Clip.mp4"},
        {"attachment; filename=null", "get.php"},
        {"attachment", "get.php"},
        {"attachment; filename=GET.PHP.mp4", "get.php"},
        {"attachment; filename=\"../../evil.mp4\"", "evil.mp4"},
        {"attachment; filename=/etc/cron.d/job", "job"},
        {"attachment; filename=\"..\"", "get.php"},
        {"attachment; filename=\"sub/dir/\"", "get.php"},
        {"attachment; filename=taken.mp4; size=3", "taken_.mp4"},
        // A hidden name would never be listed: its leading dots go.
        {"attachment; filename=\".secret.mp4\"", "secret.mp4"},
        {"attachment; filename=\"../.config/..autostart\"", "autostart"},
        {"attachment; filename=\". .taken.mp4\"", "taken_.mp4"},
        {"attachment; filename=\"...\"", "get.php"},
    };
    // The pre-existing "taken.mp4" makes both of its cases land as "taken_.mp4", and it has to be
    // unchanged at the end.
    writeFile(doc("taken.mp4"), "old");
    LoopbackServer server;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets its own numbered path on one server; the header is captured by value into
        // its handler.
        server.get("/" + std::to_string(i) + "/get.php",
                   [header = cases[i].header](const httplib::Request&, httplib::Response& res) {
                       res.set_header("Content-Disposition", header);
                       res.set_content("body", "video/mp4");
                   });
    }
    auto manager = DlMan::sharedInstance();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Cases run one at a time, settling after each, so back() is always the row just added.
        manager->addDownloadWithNSURL(server.url("/" + std::to_string(i) + "/get.php"), "get.php");
        ASSERT_TRUE(settle(*manager));
        const auto& entry = manager->contentArray().back();
        EXPECT_EQ(entry.request->downloadDestinationPath(), doc(cases[i].expected)) << cases[i].header;
        EXPECT_EQ(entry.progress->nameLabel()->text(), cases[i].expected) << cases[i].header;
        EXPECT_EQ(readFile(doc(cases[i].expected)), "body") << cases[i].header;
        const auto rows = rowNames(*manager);
        EXPECT_NE(std::ranges::find(rows, cases[i].expected), rows.end()) << cases[i].header;
        // Removing each landed file keeps it free for later cases. For example, ". .taken.mp4"
        // expects "taken_.mp4" again after the earlier case's file is gone.
        FileManager::remove(doc(cases[i].expected));
    }
    EXPECT_EQ(readFile(doc("taken.mp4")), "old");
    // The "../../" name must not have escaped into the scratch folder or the home folder.
    EXPECT_FALSE(exists(scratch() + "/evil.mp4"));
    EXPECT_FALSE(exists(AppContainer::home() + "/evil.mp4"));
}

// At most four transfers run at once; the fifth stays queued until one of them ends.
TEST_F(DlManTransfers, FourTransfersRunAndTheFifthWaits) {
    LoopbackServer server;
    // Every /slow/ request blocks in the handler until the test releases it, which holds its
    // transfer slot.
    server.get("/slow/.*", [&](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("done", "video/mp4");
    });
    auto manager = DlMan::sharedInstance();
    for (int i = 0; i < 5; ++i)
        manager->addDownloadWithNSURL(server.url("/slow/" + std::to_string(i) + ".mp4"),
                                      std::to_string(i) + ".mp4");
    // Four requests reaching the server shows that four run at once.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 4; }, 10));
    // Waiting a further 0.3 s shows that the fifth does not start late on its own.
    RunLoop::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.blockedCount(), 4);
    EXPECT_EQ(manager->contentArray()[4].request->state(), HttpRequest::State::Queued);
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            // Releasing on each poll rather than once frees the fifth request too, since it only
            // reaches the handler after a slot opens.
            server.release();
            return settle(*manager, 0.05);
        },
        20));
    // The highest concurrency the server saw over the whole test was four.
    EXPECT_EQ(server.maxConcurrent(), 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readFile(doc(std::to_string(i) + ".mp4")), "done");
}

TEST_F(DlManTransfers, TwoTransfersOfOneNameGetTwoFiles) {
    LoopbackServer server;
    // The first transfer is held at the server, so it is still running when the second one of the
    // same name is added.
    server.get("/a/clip.mp4", [&](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("first", "video/mp4");
    });
    server.serve("/b/clip.mp4", resource("second", "video/mp4"));
    auto manager = DlMan::sharedInstance();
    manager->addDownloadWithNSURL(server.url("/a/clip.mp4"), "clip.mp4");
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    // The second address uses a different host spelling but the same file name. The new row is
    // named "clip_.mp4" at once, even though "clip.mp4" is not on disk yet, because the running
    // transfer already owns that name.
    manager->addDownloadWithNSURL("http://localhost:" + std::to_string(server.port()) + "/b/clip.mp4",
                                  "clip.mp4");
    EXPECT_EQ(manager->contentArray()[1].progress->nameLabel()->text(), "clip_.mp4");
    server.release();
    ASSERT_TRUE(settle(*manager));
    EXPECT_EQ(readFile(doc("clip.mp4")), "first");
    EXPECT_EQ(readFile(doc("clip_.mp4")), "second");
}

TEST_F(DlManTransfers, AFailedTransferIsRetriedFromItsHeldPart) {
    LoopbackServer server;
    // A 4 MiB body cut after 3 MiB, so that a retry has a 3145728-byte part to continue from.
    const std::string body = pattern(4 * 1024 * 1024);
    const size_t cut = 3 * 1024 * 1024;
    std::atomic<int> calls{0};
    auto cutHandler = cutAnswer(body, cut, "\"v1\"");
    server.get("/movie.mp4", [&](const httplib::Request& req, httplib::Response& res) {
        // Only the first request gets the cut answer; any later request must ask for the rest with
        // a Range header.
        if (calls++ == 0) {
            cutHandler(req, res);
            return;
        }
        // The rest, once the test has seen the row's first figures.
        ASSERT_EQ(req.get_header_value("Range"), "bytes=" + std::to_string(cut) + "-");
        // A partial answer carrying the same ETag, with the range "bytes 3145728-4194303/4194304".
        res.status = 206;
        res.set_header("ETag", "\"v1\"");
        res.set_header("Content-Range", "bytes " + std::to_string(cut) + "-" +
                                            std::to_string(body.size() - 1) + "/" +
                                            std::to_string(body.size()));
        res.set_content_provider(body.size() - cut, "video/mp4",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first byte of the rest goes out immediately; the
                                     // remainder waits for the release, so the test can read the
                                     // row while the transfer is in flight.
                                     if (offset == 0) {
                                         sink.write(body.data() + cut, 1);
                                         return true;
                                     }
                                     // If the wait fails, returning false drops the connection
                                     // instead of sending the rest.
                                     if (offset == 1 && !server.waitForRelease()) return false;
                                     sink.write(body.data() + cut + offset, body.size() - cut - offset);
                                     return true;
                                 });
    });
    auto manager = DlMan::sharedInstance();
    // The table is taken before the tap because didSelectRowAtIndexPath needs it.
    auto table = manager->tableView();
    manager->addDownloadWithNSURL(server.url("/movie.mp4"), "movie.mp4");
    ASSERT_TRUE(settle(*manager));
    ASSERT_EQ(manager->contentArray().size(), 1u);
    auto failed = manager->contentArray()[0];
    ASSERT_TRUE(failed.request->error().has_value());
    EXPECT_EQ(failed.progress->nameLabel()->text(), DlMan::kFailedText);
    // A failed transfer leaves nothing at its destination.
    EXPECT_FALSE(exists(doc("movie.mp4")));

    // A tap on a running or finished row does nothing; on a failed one it retries.
    manager->didSelectRowAtIndexPath(*table, IndexPath{0, 0});
    ASSERT_EQ(manager->contentArray().size(), 1u);
    auto retried = manager->contentArray()[0];
    // A retry replaces the row's request with a new one rather than restarting the old one.
    EXPECT_NE(retried.request, failed.request);
    EXPECT_EQ(retried.progress->nameLabel()->text(), "movie.mp4");
    EXPECT_EQ(retried.progress->pLab()->text(), DlMan::kStartingText);
    // With one new byte in, the row shows the held part of the whole size.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return retried.progress->pLab()->text() != DlMan::kStartingText; }, 10));
    // The 3145728 held bytes plus 1 new byte, out of 4194304, is 75.00002%, which is shown as
    // "3.00 MB" and "75.00%".
    EXPECT_EQ(retried.progress->pLab()->text(), "3.00 MB of 4.00MB (75.00%)");
    server.release();
    ASSERT_TRUE(settle(*manager));
    EXPECT_TRUE(retried.request->isFinished());
    EXPECT_EQ(readFile(doc("movie.mp4")), body);
    // Two requests in total shows that the retry continued from the part rather than fetching the
    // whole body again.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(retried.progress->pLab()->text(), "4.00 MB of 4.00MB (100.00%)");
    EXPECT_EQ(FileManager::contentsOfDirectory(AppContainer::tmp()), std::vector<std::string>{});
}

// Both transfers share one temporary path, because the host and name are the same and the name
// leaves out the path.
TEST_F(DlManTransfers, TwoFilesOfOneNameFromOneHostAreNeverSpliced) {
    LoopbackServer server;
    const std::string first = pattern(300000, 1), second = pattern(500000, 2);
    // No ETag is given, so the 100000-byte part has no validator.
    server.get("/a/video.mp4", cutAnswer(first, 100000));
    server.serve("/b/video.mp4", resource(second, "video/mp4"));
    auto manager = DlMan::sharedInstance();
    manager->addDownloadWithNSURL(server.url("/a/video.mp4"), "video.mp4");
    ASSERT_TRUE(settle(*manager));
    const std::string temp = manager->contentArray()[0].request->temporaryFileDownloadPath();
    ASSERT_EQ(readFile(temp).size(), 100000u);

    manager->addDownloadWithNSURL(server.url("/b/video.mp4"), "video.mp4");
    EXPECT_EQ(manager->contentArray()[1].request->temporaryFileDownloadPath(), temp);
    ASSERT_TRUE(settle(*manager));
    EXPECT_EQ(readFile(doc("video.mp4")), second);
    // The second transfer asks for the whole body, so its 500000 bytes are never appended to the
    // first transfer's 100000.
    EXPECT_FALSE(server.requestsFor("/b/video.mp4")[0].hasHeader("Range"));
}

// A failed transfer's held part goes to a newer transfer of the same name
// from the same host (one temporary path for both); retrying or deleting the
// failed row afterwards must leave that running transfer's part alone.
TEST_F(DlManTransfers, ARetryOrADeletionNeverTakesTheHeldPartOfARunningTransfer) {
    enum class Action { Retry, Delete };
    // Each action runs with its own server and a freshly reset manager, temporary folder and
    // destinations.
    for (Action action : {Action::Retry, Action::Delete}) {
        SCOPED_TRACE(action == Action::Retry ? "retry" : "delete");
        LoopbackServer server;
        const std::string first = pattern(300000, 1), second = pattern(500000, 2);
        // Only the first request to /a is cut; later ones, such as the retry's, get the whole
        // body.
        std::atomic<int> firstCalls{0};
        auto cutFirst = cutAnswer(first, 100000);
        server.get("/a/video.mp4", [&](const httplib::Request& req, httplib::Response& res) {
            if (firstCalls++ == 0)
                cutFirst(req, res);
            else
                res.set_content(first, "video/mp4");
        });
        server.get("/b/video.mp4", pausedAnswer(server, second, 5000));
        DlMan::resetSharedInstance();
        FileManager::remove(AppContainer::tmp());
        FileManager::createDirectory(AppContainer::tmp(), true);
        FileManager::remove(doc("video.mp4"));
        FileManager::remove(doc("video_.mp4"));
        auto manager = DlMan::sharedInstance();
        auto table = manager->tableView();
        manager->addDownloadWithNSURL(server.url("/a/video.mp4"), "video.mp4");
        ASSERT_TRUE(settle(*manager));
        const auto failed = manager->contentArray()[0];
        ASSERT_TRUE(failed.request->error().has_value());

        manager->addDownloadWithNSURL(server.url("/b/video.mp4"), "video.mp4");
        const auto running = manager->contentArray()[1];
        const std::string temp = running.request->temporaryFileDownloadPath();
        // The running transfer took over the failed one's temporary path.
        ASSERT_EQ(temp, failed.request->temporaryFileDownloadPath());
        // The running transfer must be held at the server with its part already on disk before the
        // failed row is touched.
        ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1 && exists(temp); }, 10));

        if (action == Action::Retry) {
            manager->didSelectRowAtIndexPath(*table, IndexPath{0, 0});
            ASSERT_EQ(manager->contentArray().size(), 2u);
            // After the retry, the new row is last. Its temporary path must differ from the
            // running transfer's, so it does not write into that part.
            EXPECT_NE(manager->contentArray()[1].request->temporaryFileDownloadPath(), temp);
        } else {
            manager->commitEditingStyle(*table, TableViewCellEditingStyle::Delete, IndexPath{0, 0});
            ASSERT_EQ(manager->contentArray().size(), 1u);
        }
        // Neither retrying nor deleting the failed row may remove the part that the running
        // transfer is writing.
        EXPECT_TRUE(exists(temp));
        ASSERT_TRUE(RunLoop::runUntil(
            [&] {
                server.release();
                return settle(*manager, 0.05);
            },
            20));
        // The error message is only streamed when the assertion fails.
        ASSERT_TRUE(running.request->isFinished()) << running.request->error()->message;
        EXPECT_TRUE(readFile(doc("video.mp4")) == second);
        if (action == Action::Retry) {
            const auto retried = manager->contentArray()[1];
            ASSERT_TRUE(retried.request->isFinished()) << retried.request->error()->message;
            // The retried transfer lands as "video_.mp4" because "video.mp4" belongs to the
            // running transfer.
            EXPECT_EQ(retried.progress->nameLabel()->text(), "video_.mp4");
            EXPECT_TRUE(readFile(doc("video_.mp4")) == first);
        }
        EXPECT_EQ(FileManager::contentsOfDirectory(AppContainer::tmp()), std::vector<std::string>{});
    }
}

// Rows, in order: 0 finished, 1 failed, 2 running, and 3 to 6 queued, all named queued.mp4.
TEST_F(DlManTransfers, DeletingATransferRowRemovesNoFileOfTheFolder) {
    LoopbackServer server;
    const std::string body = pattern(300000);
    server.serve("/done.mp4", resource("finished", "video/mp4"));
    server.get("/broken.mp4", cutAnswer(body, 1000));
    server.get("/running.mp4", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "video/mp4",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body.data(), 5000);
                                         return true;
                                     }
                                     // After sending 5000 bytes the answer waits for the release,
                                     // then always drops the connection, because of the && false.
                                     return server.waitForRelease() && false;
                                 });
    });
    server.get("/queued/.*", [&](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content("late", "video/mp4");
    });
    auto manager = DlMan::sharedInstance();
    auto table = manager->tableView();
    manager->addDownloadWithNSURL(server.url("/done.mp4"), "done.mp4");
    manager->addDownloadWithNSURL(server.url("/broken.mp4"), "broken.mp4");
    ASSERT_TRUE(settle(*manager));
    manager->addDownloadWithNSURL(server.url("/running.mp4"), "running.mp4");
    for (int i = 0; i < 4; ++i)
        manager->addDownloadWithNSURL(server.url("/queued/" + std::to_string(i)), "queued.mp4");
    const auto running = manager->contentArray()[2];
    const auto queued = manager->contentArray()[6];
    // The running transfer and three queued ones block at the server, filling the four slots, so
    // row 6 has not started.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 4; }, 10));
    ASSERT_EQ(queued.request->state(), HttpRequest::State::Queued);

    // Files of the same names appear in the folder meanwhile (an upload, an unzip...).
    for (const char* name : {"running.mp4", "queued.mp4", "broken.mp4"}) writeFile(doc(name), "user's own");
    const std::string brokenTemp = manager->contentArray()[1].request->temporaryFileDownloadPath();
    ASSERT_TRUE(exists(brokenTemp));

    // Deleting from the highest index down keeps the lower indexes valid for the following calls.
    manager->commitEditingStyle(*table, TableViewCellEditingStyle::Delete, IndexPath{0, 6});  // queued
    manager->commitEditingStyle(*table, TableViewCellEditingStyle::Delete, IndexPath{0, 2});  // running
    manager->commitEditingStyle(*table, TableViewCellEditingStyle::Delete, IndexPath{0, 1});  // failed
    manager->commitEditingStyle(*table, TableViewCellEditingStyle::Delete, IndexPath{0, 0});  // finished
    // Three of the seven rows remain: the queued transfers at rows 3 to 5.
    EXPECT_EQ(manager->contentArray().size(), 3u);
    EXPECT_EQ(table->inconsistentUpdateCount(), 0);
    // Deleting a finished row keeps its landed file.
    EXPECT_EQ(readFile(doc("done.mp4")), "finished");
    // The deleted running and failed transfers leave no parts in the temporary folder.
    EXPECT_FALSE(exists(running.request->temporaryFileDownloadPath()));
    EXPECT_FALSE(exists(brokenTemp));
    // The transfers left finish too, the one named queued.mp4 among them:
    // the user's files are still their own.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            server.release();
            return settle(*manager, 0.05);
        },
        20));
    for (const char* name : {"running.mp4", "queued.mp4", "broken.mp4"})
        EXPECT_EQ(readFile(doc(name)), "user's own") << name;
    // The remaining transfers landed under other names, each with "late" in it, and each row shows
    // its actual destination name.
    for (const auto& entry : manager->contentArray()) {
        const std::string& destination = entry.request->downloadDestinationPath();
        EXPECT_TRUE(entry.request->isFinished()) << destination;
        EXPECT_EQ(readFile(destination), "late") << destination;
        EXPECT_EQ(entry.progress->nameLabel()->text(), FileManager::lastPathComponent(destination));
    }
}

// The destination folder is fixed when the transfer is added, so leaving the folder before it
// finishes does not move the file.
TEST_F(DlManTransfers, ATransferAddedInASubFolderLandsThere) {
    LoopbackServer server;
    server.serve("/x.mp3", resource("sound", "audio/mpeg"));
    FileManager::createDirectory(doc("Music"), true);
    auto manager = DlMan::sharedInstance();
    manager->goToDir("Music");
    manager->addDownloadWithNSURL(server.url("/x.mp3"), "x.mp3");
    manager->leaveDir();
    ASSERT_TRUE(settle(*manager));
    EXPECT_EQ(readFile(doc("Music/x.mp3")), "sound");
    EXPECT_FALSE(exists(doc("x.mp3")));
}

// --- what transfers leave in the temporary folder ---------------------------

// A transfer that fails before its first byte has no part to continue: the
// address kept for one goes with the failure.
TEST_F(DlManTransfers, ATransferThatFailsBeforeItsFirstByteLeavesNothingBehind) {
    LoopbackServer server;
    // A 404 fails the transfer before any body byte arrives.
    server.get("/missing.mp4", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<h1>Not Found</h1>", "text/html");
    });
    // The headers, then the connection drops before any of the announced body.
    server.get("/dropped.mp4", [](const httplib::Request&, httplib::Response& res) {
        // Returning false immediately sends the headers and then drops the connection with no
        // body.
        res.set_content_provider(5000, "video/mp4", [](size_t, size_t, httplib::DataSink&) { return false; });
    });
    auto manager = DlMan::sharedInstance();
    for (const char* name : {"missing.mp4", "dropped.mp4"}) {
        SCOPED_TRACE(name);
        manager->addDownloadWithNSURL(server.url(std::string("/") + name), name);
        ASSERT_TRUE(settle(*manager));
        const auto entry = manager->contentArray().back();
        ASSERT_TRUE(entry.request->error().has_value());
        EXPECT_EQ(entry.progress->nameLabel()->text(), DlMan::kFailedText);
        // Checked after each case: the failure took the transfer's address file with it.
        EXPECT_EQ(FileManager::contentsOfDirectory(AppContainer::tmp()), std::vector<std::string>{});
    }
}

// At start: an address or a validator without its part goes, and so does a
// part that no transfer has taken up for a week; anything else stays.
TEST_F(DlManTransfers, LeftoversOfEarlierRunsAreSweptAtStart) {
    // Resetting means the next sharedInstance runs its start-up sweep over the files placed below.
    DlMan::resetSharedInstance();
    const std::string tmp = AppContainer::tmp();
    // Ages are given in days and turned into modification times counted back from now.
    const double now = static_cast<double>(::time(nullptr));
    const double day = 24 * 3600;
    struct Leftover {
        std::string name;
        double age;  // days
        bool stays;
    };
    // From the cases, a part and its companions go only when neither the part nor its .source file
    // has been modified for a week. A file without a .source beside it stays at any age.
    const std::vector<Leftover> leftovers = {
        {"lost.mp4.source", 0, false},  // a transfer that failed before its first byte
        {"lost2.mp4.validator", 0, false},
        {"old.mp4", 8, false},  // a part not continued for eight days
        {"old.mp4.source", 8, false},
        {"old.mp4.validator", 8, false},
        {"retried.mp4", 8, true},  // an old part whose transfer was started again yesterday
        {"retried.mp4.source", 1, true},
        {"resumed.mp4", 1, true},  // an old start, written to yesterday
        {"resumed.mp4.source", 8, true},
        {"fresh.mp4", 0, true},
        {"fresh.mp4.source", 0, true},
        {"exported-abc.m4a", 30, true},  // not a transfer's: no address beside it
    };
    for (const auto& l : leftovers) {
        writeFile(FileManager::join(tmp, l.name), "bytes");
        ASSERT_TRUE(FileManager::setModificationDate(FileManager::join(tmp, l.name), now - l.age * day));
    }
    // A subfolder of the temporary folder has to survive the sweep.
    FileManager::createDirectory(FileManager::join(tmp, "uploads"), true);

    ::testing::internal::CaptureStderr();
    auto manager = DlMan::sharedInstance();
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const auto& l : leftovers) EXPECT_EQ(exists(FileManager::join(tmp, l.name)), l.stays) << l.name;
    EXPECT_TRUE(exists(FileManager::join(tmp, "uploads")));
    // The log names the stale part that was removed and says nothing of the parts that were kept.
    EXPECT_NE(log.find("old.mp4"), std::string::npos) << log;
    EXPECT_EQ(log.find("retried.mp4"), std::string::npos) << log;
}

namespace {

// The constructor sets the free-space reserve and the destructor restores the program's own rule.
// This holds even when an ASSERT ends the case early, so no later test inherits a reserve.
struct FixedReserve {
    explicit FixedReserve(std::optional<uint64_t> bytes) { HttpRequest::setFreeSpaceReserve(bytes); }
    ~FixedReserve() { HttpRequest::setFreeSpaceReserve(std::nullopt); }
};

}  // namespace

// A body with no length that never ends, on a small disk: the transfer stops
// before the disk's free space falls below the reserve, its row fails, the
// log says why, and its part goes. Several at once leave the reserve between
// them: none writes on for long without looking at the disk again.
TEST_F(DlManTransfers, AnEndlessBodyStopsAboveTheReserveAndLeavesNoPart) {
    constexpr uint64_t MiB = 1024 * 1024;
    const uint64_t diskBytes = 16 * MiB;
    struct Case {
        const char* name;
        std::optional<uint64_t> reserve;  // nullopt: the program's own rule
        int transfers;                    // at once
        uint64_t leastFree;               // on the disk when a transfer failed
        uint64_t leastPart, mostPart;     // the first part to fail's size then
    };
    // On a 16 MiB disk with a 4 MiB reserve, one transfer can write at most 12 MiB before
    // stopping. Four sharing the disk leave no lower bound for the first part to fail.
    const Case cases[] = {
        {"a reserve of 4 MiB", 4 * MiB, 1, 4 * MiB, 10 * MiB, 12 * MiB},
        {"four at once, a reserve of 4 MiB", 4 * MiB, 4, 4 * MiB, 0, 12 * MiB},
        // 64 MiB is more than the whole disk: not one byte is written.
        {"the default reserve", std::nullopt, 1, diskBytes - MiB, 0, 0},
    };
    const std::string chunk = pattern(64 * 1024);  // outlives the server's threads
    // The server is declared after chunk, so it is destroyed first and its threads never see chunk
    // gone.
    LoopbackServer server;
    server.get("/endless.*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("video/mp4", [&](size_t, httplib::DataSink& sink) {
            // Chunks keep coming until the server stops or a write fails because the client has
            // left.
            return !server.stopping() && sink.write(chunk.data(), chunk.size());
        });
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DlMan::resetSharedInstance();
        // The small file system is mounted over the temporary folder. Without one, the rest of the
        // test is skipped.
        SmallDisk disk(AppContainer::tmp(), diskBytes);
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.error();
        FixedReserve reserve(c.reserve);
        auto manager = DlMan::sharedInstance();
        ::testing::internal::CaptureStderr();
        // What the disk looked like when each transfer stopped, before the manager tidied up.
        std::vector<uint64_t> freeAtFailure, partAtFailure;
        std::vector<std::string> names;
        for (int i = 0; i < c.transfers; ++i) {
            // The names are "endless.mp4", "endless-1.mp4" and so on, all matched by the
            // "/endless.*" route.
            names.push_back(i == 0 ? "endless.mp4" : "endless-" + std::to_string(i) + ".mp4");
            manager->addDownloadWithNSURL(server.url("/" + names.back()), names.back());
            const auto entry = manager->contentArray().back();
            const std::string temp = entry.request->temporaryFileDownloadPath();
            // The original failure handler is kept and called last. The wrapper records the free
            // space and part size first, before that handler removes the part.
            auto failed = entry.request->onFailed;
            entry.request->onFailed = [&, temp, failed](HttpRequest& r) {
                freeAtFailure.push_back(disk.freeBytes());
                auto part = FileManager::attributes(temp);
                // A part that was never created counts as 0 bytes, which is the default reserve's
                // case.
                partAtFailure.push_back(part ? part->size : 0);
                failed(r);
            };
        }
        const bool settled = settle(*manager, 120);
        // stderr is read back before the assertion, so the capture is always ended even when the
        // manager never settled.
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(settled);
        ASSERT_EQ(manager->contentArray().size(), size_t(c.transfers));
        for (const auto& entry : manager->contentArray()) {
            ASSERT_TRUE(entry.request->error().has_value());
            EXPECT_TRUE(entry.request->error()->is(HttpErrorCode::NotEnoughSpace))
                << entry.request->error()->message;
            EXPECT_EQ(entry.progress->nameLabel()->text(), DlMan::kFailedText);
        }
        ASSERT_EQ(freeAtFailure.size(), size_t(c.transfers));
        for (uint64_t free : freeAtFailure) EXPECT_GE(free, c.leastFree);
        // Only the first transfer to fail is measured against the part bounds.
        EXPECT_GE(partAtFailure.front(), c.leastPart);
        EXPECT_LE(partAtFailure.front(), c.mostPart);
        for (const auto& name : names)
            EXPECT_NE(log.find("stopped writing 127.0.0.1" + name + ": only"), std::string::npos) << log;
        EXPECT_EQ(FileManager::contentsOfDirectory(AppContainer::tmp()), std::vector<std::string>{});
        for (const auto& name : names) EXPECT_FALSE(exists(doc(name)));
        // The manager is dropped while the small disk and the reserve are still in place; both are
        // undone as this iteration's scope closes.
        DlMan::resetSharedInstance();
    }
}
