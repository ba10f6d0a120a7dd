/*
 * Tests MyHTTPConnection behind a real HttpServer: its index pages and links, how request paths
 * reach files and folders, and how multipart POST bodies become files. Requests go through
 * RawClient, so tests choose how a body is split, when a client vanishes and which headers are
 * sent. Uploads are watched from outside: temporaries named ".tarskdl-upload-…" in the upload
 * folder, unnamed descriptors in /proc/self/fd when the served folder is on another file system,
 * and kNewFileUploadedNotification counted by the fixture. Descriptor counts check that unfinished
 * bodies hold little open.
 */
#include "fileserver/MyHTTPConnection.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "tests/fileserver/FileServerTestSupport.h"

using tdl::MyHTTPConnection;
using tdl::test::FormPart;
using tdl::test::multipartBody;
using tdl::test::patternBytes;
using tdl::test::RawClient;
using tdl::test::rawGet;
using tdl::test::readFile;
using tdl::test::writeFile;

namespace {

using FileServerIndex = tdl::test::FileServerTest;
using FileServerUpload = tdl::test::FileServerTest;

// Returns each href of an "<a href=…>" tag, in page order and still HTML-escaped.
std::vector<std::string> hrefs(const std::string& page) {
    std::vector<std::string> out;
    std::regex re("<a href=\"([^\"]*)\">");
    for (std::sregex_iterator it(page.begin(), page.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

// "&amp;" is undone last, so "&amp;lt;" becomes "&lt;" and not "<", which keeps the page's text of
// "a&lt;b" apart from that of "a<b".
std::string htmlUnescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (auto [from, to] : entities) {
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, strlen(from), to);
    }
    return s;
}

std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& name : tdl::FileManager::contentsOfDirectory(folder))
        if (name.rfind(".tarskdl-upload-", 0) == 0) out.push_back(name);
    return out;
}

TEST_F(FileServerIndex, ListsEveryEntryBelowTheRootEvenWhenItHoldsIndexHtml) {
    mkdir(folder_.inRoot("Music").c_str(), 0755);
    writeFile(folder_.inRoot("clip.mp4"), "video");
    writeFile(folder_.inRoot("Music/song.mp3"), "song");
    writeFile(folder_.inRoot(".DS_Store"), "x");
    writeFile(folder_.inRoot("index.html"), "<p>their own page</p>");
    auto r = rawGet(port_, "/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    auto entry = [](const std::string& link, const std::string& label) {
        return "\n<a href=\"" + link + "\">\n<div>\n<label>" + label + "</label>\n</div>\n</a>\n";
    };
    // Entries come in byte order of their paths, recursively, with dot files and folders included.
    // A root that holds index.html is still answered with the listing.
    std::string expected = "<html>\n<head><title>Files from </title>\n" + *style_ +
                           "\n<meta name=\"viewport\" content=\"width=device-width, maximum-scale=1.0\" /> "
                           "\n</head> \n<body class=\"pinstripe\">\n<panel><label>TarskDL Documents</label>\n"
                           "<fieldset>" +
                           entry("./.DS_Store", ".DS_Store") + entry("./Music/", "Music/") +
                           entry("./Music/song.mp3", "Music/song.mp3") + entry("./clip.mp4", "clip.mp4") +
                           entry("./index.html", "index.html") + "</fieldset>\n</panel></body></html>";
    EXPECT_EQ(r.body, expected);
    // Each link, resolved against the page, fetches its entry.
    EXPECT_EQ(rawGet(port_, "/Music/song.mp3").body, "song");
    EXPECT_EQ(rawGet(port_, "/index.html").body, "<p>their own page</p>");
}

TEST_F(FileServerIndex, FoldersAnswerTheirIndexFileOrTheirListingAndGainTheirSlash) {
    mkdir(folder_.inRoot("Site").c_str(), 0755);
    mkdir(folder_.inRoot("Music").c_str(), 0755);
    writeFile(folder_.inRoot("Site/index.html"), "SITE PAGE");
    writeFile(folder_.inRoot("Music/song.mp3"), "nested song");
    writeFile(folder_.inRoot("song.mp3"), "top song");

    // A folder with an index.html answers that file. One without answers a listing whose links are
    // relative to the folder itself, hence "./song.mp3".
    EXPECT_EQ(rawGet(port_, "/Site/").body, "SITE PAGE");
    auto music = rawGet(port_, "/Music/");
    EXPECT_EQ(music.status, 200);
    EXPECT_EQ(hrefs(music.body), std::vector<std::string>{"./song.mp3"});
    // The link inside Music/ names Music/song.mp3, not the top folder's song.mp3.
    EXPECT_EQ(rawGet(port_, "/Music/song.mp3").body, "nested song");
    EXPECT_EQ(rawGet(port_, "/song.mp3").body, "top song");

    struct Case {
        const char* target;
        const char* location;
    } redirects[] = {{"/Music", "/Music/"}, {"//Music", "/Music/"}, {"/%4Dusic", "/%4Dusic/"}};
    for (const auto& c : redirects) {
        auto r = rawGet(port_, c.target);
        EXPECT_EQ(r.status, 301) << c.target;
        EXPECT_EQ(r.header("Location"), c.location) << c.target;
    }
    // A missing name is 404 with or without a slash, never a redirect.
    EXPECT_EQ(rawGet(port_, "/Nothing/").status, 404);
    EXPECT_EQ(rawGet(port_, "/Nothing").status, 404);
}

// Every file of the folder, a sub-folder's index.html and parts of a file
// included, is sent in a sandbox of its own origin; the server's own index
// pages are not.
TEST_F(FileServerIndex, FilesAreSentSandboxedAndTheIndexPagesAreNot) {
    mkdir(folder_.inRoot("Site").c_str(), 0755);
    mkdir(folder_.inRoot("Music").c_str(), 0755);
    writeFile(folder_.inRoot("Site/index.html"), "SITE PAGE");
    writeFile(folder_.inRoot("page.html"), "<script>fetch('/')</script>");
    writeFile(folder_.inRoot("Music/song.mp3"), "nested song");
    struct Case {
        const char* target;
        const char* range;
        int status;
        const char* body;
        bool sandboxed;
    } cases[] = {
        {"/page.html", nullptr, 200, "<script>fetch('/')</script>", true},
        {"/Site/", nullptr, 200, "SITE PAGE", true},
        {"/Site/index.html", nullptr, 200, "SITE PAGE", true},
        {"/Music/song.mp3", "bytes=7-", 206, "song", true},
        {"/", nullptr, 200, nullptr, false},
        {"/Music/", nullptr, 200, nullptr, false},
    };
    for (const auto& c : cases) {
        // "bytes=7-" of "nested song" is everything from offset 7, "song", answered with 206.
        auto r =
            tdl::test::rawRequest(port_, std::string("GET ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                             (c.range ? std::string("Range: ") + c.range + "\r\n" : "") +
                                             "Connection: close\r\n\r\n");
        EXPECT_EQ(r.status, c.status) << c.target;
        if (c.body) {
            EXPECT_EQ(r.body, c.body) << c.target;
        }
        // Files, ranges and a folder's own index.html carry the sandbox policy, while the server's
        // listings carry no policy header.
        EXPECT_EQ(r.header("Content-Security-Policy"),
                  c.sandboxed ? "sandbox allow-scripts allow-forms allow-popups" : "")
            << c.target;
    }
}

TEST_F(FileServerIndex, HostileNamesAreListedInertAndFetchTheirOwnFile) {
    const std::vector<std::string> names = {"<img src=x onerror=alert(1)>.mp4",
                                            "a&b <1>.mp4",
                                            "javascript:alert(1)",
                                            "a&lt;b",
                                            "50% off #1?.mp4",
                                            "quote\"d 'name'.mp3",
                                            "ünïcødé ☃.mp3",
                                            "a%2fb"};
    for (size_t i = 0; i < names.size(); ++i)
        writeFile(folder_.inRoot(names[i]), "content " + std::to_string(i));
    // "a<b" escapes to the same text that the file "a&lt;b" has as a name, so its link must
    // differ; that is the extra link counted below.
    writeFile(folder_.inRoot("a<b"), "the other file");

    auto page = rawGet(port_, "/").body;
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_NE(page.find("<label>&lt;img src=x onerror=alert(1)&gt;.mp4</label>"), std::string::npos);
    EXPECT_NE(page.find("<label>a&amp;b &lt;1&gt;.mp4</label>"), std::string::npos);
    auto links = hrefs(page);
    ASSERT_EQ(links.size(), names.size() + 1);
    for (const auto& link : links) {
        EXPECT_EQ(link.rfind("./", 0), 0u) << link;
        // After "./", no character may stay that could end the attribute or change how the URL
        // parses.
        EXPECT_EQ(link.find_first_of(":&<>\"' #?", 2), std::string::npos) << link;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        std::string link = MyHTTPConnection::linkForPath(names[i]);
        EXPECT_NE(std::find(links.begin(), links.end(), link), links.end()) << names[i];
        // Unescaping the href and dropping "./" gives the request path. "a%2fb" must fetch the
        // file with that literal name, not a path a/b.
        EXPECT_EQ(rawGet(port_, "/" + htmlUnescape(link).substr(2)).body, "content " + std::to_string(i))
            << names[i];
    }
}

// A page is kept while no folder it lists changes. Music/Live and the top
// folder's Live share a name: each page watches the folders it lists, never
// another of the same name.
TEST_F(FileServerIndex, TheSharedPageFollowsEveryChangeBelowTheFolder) {
    for (const char* f : {"Music", "Music/Live", "Live"}) mkdir(folder_.inRoot(f).c_str(), 0755);
    writeFile(folder_.inRoot("Music/song.mp3"), "s");
    writeFile(folder_.inRoot("Live/other.mp3"), "o");
    // Once the folders have not changed for a while, their pages are kept.
    time_t latest = 0;
    // Same wait as awaitSettled: pages are kept only once every listed folder is more than two
    // seconds old.
    for (const char* f : {"", "Music", "Music/Live", "Live"}) {
        struct stat st {};
        stat(folder_.inRoot(f).c_str(), &st);
        latest = std::max({latest, st.st_mtim.tv_sec, st.st_ctim.tv_sec});
    }
    while (time(nullptr) <= latest + 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto links = [&](const char* page) {
        auto found = hrefs(rawGet(port_, page).body);
        std::sort(found.begin(), found.end());
        return found;
    };
    struct Case {
        const char* page;
        std::vector<std::string> before, after;  // after a file is added to Music/Live
    } cases[] = {
        {"/",
         {"./Live/", "./Live/other.mp3", "./Music/", "./Music/Live/", "./Music/song.mp3"},
         {"./Live/", "./Live/other.mp3", "./Music/", "./Music/Live/", "./Music/Live/new.mp3",
          "./Music/song.mp3"}},
        {"/Music/", {"./Live/", "./song.mp3"}, {"./Live/", "./Live/new.mp3", "./song.mp3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(links(c.page), c.before) << c.page;
        // The second request of each page is served from the kept page.
        EXPECT_EQ(links(c.page), c.before) << c.page << ", the kept page";
    }
    writeFile(folder_.inRoot("Music/Live/new.mp3"), "n");
    // Adding one file in Music/Live must rebuild both pages: the root lists it as
    // "./Music/Live/new.mp3" and /Music/ as "./Live/new.mp3".
    for (const auto& c : cases) EXPECT_EQ(links(c.page), c.after) << c.page;
}

TEST(MyHTTPConnectionNames, FileNameFromTheDispositionLine) {
    struct Case {
        const char* line;
        std::optional<std::string> name;
    } cases[] = {
        {"Content-Disposition: form-data; name=\"file\"; filename=\"clip.mp4\"", "clip.mp4"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"C:\\Users\\me\\My Videos\\clip.mp4\"",
         "clip.mp4"},
        {"Content-Disposition: form-data; name=\"note\"", "note"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"../../etc/evil.txt\"", "evil.txt"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"/etc/passwd\"", "passwd"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"dir/\"", "dir"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"\"", std::nullopt},
        {"Content-Disposition: form-data; name=\"file\"; filename=\".\"", std::nullopt},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"..\"", std::nullopt},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"a/..\"", std::nullopt},
        {"Content-Disposition: form-data; name=file; filename=clip.mp4", std::nullopt},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"unterminated.mp4", "unterminated.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(MyHTTPConnection::fileNameFromHeaderLine(c.line), c.name) << c.line;
}

TEST_F(FileServerUpload, StoresTheUploadedBytesExactlyAndAnswersTheIndexOfThePostsPath) {
    const std::string b = "----WebKitFormBoundaryQ1w2E3";
    // Holds pieces that begin like a delimiter: a short prefix of the boundary, the boundary minus
    // its last character, and a trailing "\r\n--". Cutting at a partial match would truncate the
    // stored bytes.
    const std::string tricky = "\r\n--" + b.substr(0, 12) + "\r\n--" + b.substr(0, b.size() - 1) + "\r\n" +
                               patternBytes(5000) + "\r\n--";
    mkdir(folder_.inRoot("Music").c_str(), 0755);
    struct Case {
        std::string label;
        std::vector<FormPart> parts;
        std::string storedName;
        std::string storedBytes;
    } cases[] = {
        {"one file",
         {{"form-data; name=\"file\"; filename=\"clip.mp4\"", patternBytes(1 << 20)}},
         "clip.mp4",
         patternBytes(1 << 20)},
        {"windows path",
         {{"form-data; name=\"file\"; filename=\"C:\\Documents and Settings\\me\\win.mp4\"", "windows"}},
         "win.mp4",
         "windows"},
        {"submit field after the file",
         {{"form-data; name=\"file\"; filename=\"sub.mp4\"", "with submit"},
          {"form-data; name=\"submit\"", "Submit", ""}},
         "sub.mp4",
         "with submit"},
        {"two fields after the file",
         {{"form-data; name=\"file\"; filename=\"two.mp4\"", "two fields"},
          {"form-data; name=\"a\"", "1", ""},
          {"form-data; name=\"b\"", "2", ""}},
         "two.mp4",
         "two fields"},
        {"first part a plain field",
         {{"form-data; name=\"note\"", "remember this", ""}},
         "note",
         "remember this"},
        {"zero bytes", {{"form-data; name=\"file\"; filename=\"empty.bin\"", ""}}, "empty.bin", ""},
        {"delimiter look-alikes",
         {{"form-data; name=\"file\"; filename=\"tricky.bin\"", tricky}},
         "tricky.bin",
         tricky},
        {"parent folders in the name",
         {{"form-data; name=\"file\"; filename=\"../../../escape.txt\"", "kept inside"}},
         "escape.txt",
         "kept inside"},
        {"absolute name",
         {{"form-data; name=\"file\"; filename=\"/tmp/abs.txt\"", "absolute"}},
         "abs.txt",
         "absolute"},
    };
    int expectedPosts = 0;
    for (const auto& c : cases) {
        // Pieces of 4093 bytes, not a power of two, so piece edges fall at shifting offsets inside
        // delimiters. The POST goes to /Music/, yet files land at the top of the root while the
        // reply is an index page.
        auto r = post("/Music/", b, multipartBody(b, c.parts), 4093);
        EXPECT_EQ(r.status, 200) << c.label;
        EXPECT_NE(r.body.find("<label>TarskDL Documents</label>"), std::string::npos) << c.label;
        EXPECT_TRUE(readFile(folder_.inRoot(c.storedName)) == c.storedBytes) << c.label;
        settle();
        // One notification per stored upload, delivered once settle() runs the main loop.
        EXPECT_EQ(uploadsPosted_, ++expectedPosts) << c.label;
    }
    // One "../" from the root reaches folder_.path(), the first place an escape would show.
    EXPECT_EQ(tdl::FileManager::exists(folder_.path() + "/escape.txt"), false);
    EXPECT_EQ(tdl::FileManager::exists("/tmp/abs.txt") && readFile("/tmp/abs.txt") == "absolute", false);
    // No temporaries are left in either folder after each upload completes.
    EXPECT_TRUE(temporaries(folder_.root()).empty());
    EXPECT_TRUE(temporaries(uploads()).empty());
}

TEST_F(FileServerUpload, SecondUploadOfANameReplacesTheFileAndEveryFilePartIsKept) {
    const std::string b = "xyz";
    // The longer first version ensures a replacement cannot keep the tail bytes of the old file.
    post("/", b,
         multipartBody(b, {{"form-data; name=\"f\"; filename=\"same.txt\"", "first version, longer"}}));
    post("/", b, multipartBody(b, {{"form-data; name=\"f\"; filename=\"same.txt\"", "second"}}));
    EXPECT_EQ(readFile(folder_.inRoot("same.txt")), "second");

    auto r = post("/", b,
                  multipartBody(b, {{"form-data; name=\"f\"; filename=\"one.txt\"", "1"},
                                    {"form-data; name=\"g\"; filename=\"two.txt\"", "2"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(readFile(folder_.inRoot("one.txt")), "1");
    EXPECT_EQ(readFile(folder_.inRoot("two.txt")), "2");
}

TEST_F(FileServerUpload, UnusableNamesStoreNothing) {
    const std::string b = "xyz";
    // Answered 200, but nothing is stored and nothing is announced.
    for (const char* name : {"", ".", ".."}) {
        std::string disposition = std::string("form-data; name=\"f\"; filename=\"") + name + "\"";
        auto r = post("/", b, multipartBody(b, {{disposition, "data"}}));
        EXPECT_EQ(r.status, 200) << name;
    }
    settle();
    EXPECT_EQ(uploadsPosted_, 0);
    EXPECT_TRUE(tdl::FileManager::contentsOfDirectory(folder_.root()).empty());
    EXPECT_TRUE(tdl::FileManager::contentsOfDirectory(uploads()).empty());
    // Only root and uploads are in the scratch folder, so a ".." name wrote nothing beside them.
    EXPECT_EQ(tdl::FileManager::contentsOfDirectory(folder_.path()),
              (std::vector<std::string>{"root", "uploads"}));
}

TEST_F(FileServerUpload, ALinkOfTheSameNameIsReplacedNeverFollowed) {
    writeFile(folder_.path() + "/outside.txt", "outside stays");
    // target.txt is a link to a file outside the root. The upload must replace the link itself,
    // not write through it.
    symlink((folder_.path() + "/outside.txt").c_str(), folder_.inRoot("target.txt").c_str());
    const std::string b = "xyz";
    auto r = post("/", b, multipartBody(b, {{"form-data; name=\"f\"; filename=\"target.txt\"", "uploaded"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(readFile(folder_.path() + "/outside.txt"), "outside stays");
    auto attrs = tdl::FileManager::attributes(folder_.inRoot("target.txt"));
    ASSERT_TRUE(attrs);
    EXPECT_FALSE(attrs->isSymlink);
    EXPECT_EQ(readFile(folder_.inRoot("target.txt")), "uploaded");
}

TEST_F(FileServerUpload, AHundredMebibyteFileInOddChunksArrivesWhole) {
    const std::string b = "----chromium-like-boundary-7MA4YWxkTrZu0gW";
    std::string content = patternBytes(100u << 20, 11);
    std::string body = multipartBody(b, {{"form-data; name=\"file\"; filename=\"big.bin\"", content},
                                         {"form-data; name=\"submit\"", "Upload", ""}});
    // 32771-byte pieces cut the 100 MiB body at odd offsets.
    auto r = post("/", b, body, 32771);
    EXPECT_EQ(r.status, 200);
    std::string stored = readFile(folder_.inRoot("big.bin"));
    EXPECT_EQ(stored.size(), content.size());
    EXPECT_TRUE(stored == content);
}

// Where an upload waits: never in the folder served, so that no listing shows
// it and no file of the user's can be taken for one.
class UploadPlace : public tdl::test::FileServerTest {
  protected:
    const std::string b = "bnd";
    std::string body(const std::string& name, const std::string& content) const {
        return multipartBody(b, {{"form-data; name=\"f\"; filename=\"" + name + "\"", content}});
    }
    std::vector<std::string> listed(int port) { return hrefs(rawGet(port, "/").body); }
    // Sends the first half of an upload on c; the rest follows with finish().
    void beginUpload(RawClient& c, const std::string& all) {
        c.send(tdl::test::postHead("/", b, all.size()));
        // Half of a 3 MiB body is enough for the server to start writing a temporary.
        c.send(std::string_view(all).substr(0, all.size() / 2));
    }
    tdl::test::RawResponse finish(RawClient& c, const std::string& all) {
        c.send(std::string_view(all).substr(all.size() / 2));
        return c.readResponse(30);
    }
};

TEST_F(UploadPlace, AnUploadInProgressIsNeitherListedNorServed) {
    writeFile(folder_.inRoot("keep.mp4"), "old");
    std::string content = patternBytes(3 << 20);
    std::string all = body("keep.mp4", content);
    RawClient c(port_);
    beginUpload(c, all);
    // Waits up to 5 s for the temporary to appear, then requires exactly one.
    tdl::RunLoop::runUntil([&] { return !temporaries(uploads()).empty(); }, 5);
    ASSERT_EQ(temporaries(uploads()).size(), 1u);
    EXPECT_EQ(tdl::FileManager::contentsOfDirectory(folder_.root()), std::vector<std::string>{"keep.mp4"});
    EXPECT_EQ(listed(port_), std::vector<std::string>{"./keep.mp4"});
    // The temporary's name asked at the root gives 404: it is in the upload folder, outside the
    // root.
    EXPECT_EQ(rawGet(port_, "/" + temporaries(uploads()).front()).status, 404);
    EXPECT_EQ(rawGet(port_, "/keep.mp4").body, "old");

    EXPECT_EQ(finish(c, all).status, 200);
    EXPECT_TRUE(readFile(folder_.inRoot("keep.mp4")) == content);
    EXPECT_TRUE(temporaries(uploads()).empty());
}

TEST_F(UploadPlace, AStartRemovesLeftoversOfTheUploadFolderOnlyNeverAFileOfTheUsers) {
    // Each name only looks like a temporary, and lives in the root, so each is the user's own
    // file.
    const std::vector<std::string> users = {".tarskdl-upload-999-0-0", ".tarskdl-upload-",
                                            "x.tarskdl-upload-1"};
    for (const auto& name : users) writeFile(folder_.inRoot(name), "mine: " + name);
    writeFile(uploads() + "/.tarskdl-upload-999-0-0", "left by a killed program");
    writeFile(uploads() + "/notes.txt", "not ours to judge");
    // The restart runs the cleanup, which touches only prefix-named files in the upload folder;
    // notes.txt stays.
    server_.stop();
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    port_ = server_.listeningPort();

    EXPECT_TRUE(temporaries(uploads()).empty());
    EXPECT_EQ(readFile(uploads() + "/notes.txt"), "not ours to judge");
    auto links = listed(port_);
    for (const auto& name : users) {
        EXPECT_EQ(readFile(folder_.inRoot(name)), "mine: " + name) << name;
        EXPECT_NE(std::find(links.begin(), links.end(), MyHTTPConnection::linkForPath(name)), links.end())
            << name;
        EXPECT_EQ(rawGet(port_, "/" + name).body, "mine: " + name) << name;
    }
    // A later upload of one of those names replaces it as any upload does.
    EXPECT_EQ(post("/", b, body(users[2], "uploaded")).status, 200);
    EXPECT_EQ(readFile(folder_.inRoot(users[2])), "uploaded");
}

// The descriptors this process holds open on unnamed files below folder.
int unnamedFilesIn(const std::string& folder) {
    int count = 0;
    for (const auto& fd : tdl::FileManager::contentsOfDirectory("/proc/self/fd")) {
        char target[4096];
        ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        // A descriptor that closed after the listing fails readlink and is skipped; readlink does
        // not terminate the buffer, so n bounds the string.
        if (n <= 0) continue;
        std::string link(target, static_cast<size_t>(n));
        if (link.rfind(folder + "/#", 0) == 0) ++count;
    }
    return count;
}

// The bytes this process holds in unnamed files below folder.
uint64_t unnamedBytesIn(const std::string& folder) {
    uint64_t bytes = 0;
    for (const auto& fd : tdl::FileManager::contentsOfDirectory("/proc/self/fd")) {
        char target[4096];
        std::string path = "/proc/self/fd/" + fd;
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        struct stat st {};
        // stat through /proc/self/fd/N follows to the open file, so even an unnamed file reports
        // its size.
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(folder + "/#", 0) == 0 &&
            stat(path.c_str(), &st) == 0)
            bytes += static_cast<uint64_t>(st.st_size);
    }
    return bytes;
}

TEST_F(UploadPlace, OnAnotherFileSystemTheUploadWaitsUnnamedBesideItsTarget) {
    // The served folder on the shared-memory file system, the upload folder where the tests run.
    gchar* made = g_mkdtemp(g_strdup("/dev/shm/tdl-test-XXXXXX"));
    std::string shm = made ? made : "";
    g_free(made);
    if (shm.empty()) GTEST_SKIP() << "no /dev/shm";
    struct stat a {};
    struct stat c {};
    stat(shm.c_str(), &a);
    stat(folder_.path().c_str(), &c);
    // Equal st_dev means the same file system, which would not exercise the cross-file-system
    // path.
    if (a.st_dev == c.st_dev) {
        tdl::FileManager::remove(shm);
        GTEST_SKIP() << "/dev/shm is on the file system of the test folder";
    }
    tdl::HttpServer other;
    other.setDocumentRoot(shm);
    other.setUploadFolder(uploads());
    other.setListenAddress("127.0.0.1");
    other.setPort(0);
    auto style = style_;
    // A second server, over the shared-memory folder, shares the upload folder with the fixture's
    // server.
    other.setConnectionFactory([style](const tdl::HttpConnection::Context& context) {
        return std::make_unique<MyHTTPConnection>(context, style);
    });
    ASSERT_TRUE(other.start());
    int port = other.listeningPort();
    writeFile(shm + "/taken.mp4", "old");

    struct Case {
        std::string name;
        std::vector<std::string> before;
    } cases[] = {{"taken.mp4", {"taken.mp4"}}, {"new.mp4", {"taken.mp4"}}};
    for (const auto& k : cases) {
        // Content is seeded by name length, so the two cases store different bytes.
        std::string content = patternBytes(3 << 20, k.name.size());
        std::string all = body(k.name, content);
        RawClient client(port);
        beginUpload(client, all);
        // Halfway through, exactly one unnamed file exists in the target folder. The listing is
        // unchanged and the upload folder stays unused.
        EXPECT_TRUE(tdl::RunLoop::runUntil([&] { return unnamedFilesIn(shm) == 1; }, 5)) << k.name;
        EXPECT_EQ(tdl::FileManager::contentsOfDirectory(shm), k.before) << k.name;
        EXPECT_EQ(listed(port).size(), k.before.size()) << k.name;
        EXPECT_EQ(finish(client, all).status, 200) << k.name;
        EXPECT_TRUE(readFile(shm + "/" + k.name) == content) << k.name;
    }
    EXPECT_EQ(tdl::FileManager::contentsOfDirectory(shm), (std::vector<std::string>{"new.mp4", "taken.mp4"}));
    EXPECT_TRUE(tdl::FileManager::contentsOfDirectory(uploads()).empty());

    // An upload cut short leaves nothing, and nothing is named to be left over.
    RawClient cut(port);
    std::string all = body("taken.mp4", patternBytes(3 << 20));
    beginUpload(cut, all);
    tdl::RunLoop::runUntil([&] { return unnamedFilesIn(shm) == 1; }, 5);
    // Aborting mid-body must close the unnamed file, and no named file may remain.
    cut.abort();
    EXPECT_TRUE(tdl::RunLoop::runUntil([&] { return unnamedFilesIn(shm) == 0; }, 5));
    EXPECT_EQ(tdl::FileManager::contentsOfDirectory(shm), (std::vector<std::string>{"new.mp4", "taken.mp4"}));

    // The parts of one body wait in one unnamed file, and each is put in place whole.
    const std::string a1 = patternBytes(1 << 20, 1);
    const std::string c3 = patternBytes(70000, 3);
    std::string several = multipartBody(b, {{"form-data; name=\"f\"; filename=\"a.bin\"", a1},
                                            {"form-data; name=\"g\"; filename=\"b.bin\"", "two"},
                                            {"form-data; name=\"s\"", "submit", ""},
                                            {"form-data; name=\"h\"; filename=\"c.bin\"", c3}});
    RawClient parts(port);
    parts.send(tdl::test::postHead("/", b, several.size()));
    // The last 200 bytes hold the end of c.bin and the closing delimiter, so nothing is in place
    // yet. The wait needs a1, the 3 bytes of "two" and at least 60000 of c3's 70000 bytes, all
    // held in the single unnamed file.
    parts.send(std::string_view(several).substr(0, several.size() - 200));
    EXPECT_TRUE(tdl::RunLoop::runUntil([&] { return unnamedBytesIn(shm) >= a1.size() + 3 + 60000; }, 10));
    EXPECT_EQ(unnamedFilesIn(shm), 1);
    parts.send(std::string_view(several).substr(several.size() - 200));
    EXPECT_EQ(parts.readResponse(30).status, 200);
    EXPECT_TRUE(readFile(shm + "/a.bin") == a1);
    EXPECT_EQ(readFile(shm + "/b.bin"), "two");
    EXPECT_TRUE(readFile(shm + "/c.bin") == c3);
    EXPECT_TRUE(tdl::RunLoop::runUntil([&] { return unnamedFilesIn(shm) == 0; }, 5));
    other.stop();
    tdl::FileManager::remove(shm);
}

// Interrupted uploads: none leaves a partial file, and a file of the same name stays as it was.
class InterruptedUpload : public tdl::test::FileServerTest {
  protected:
    const std::string b = "bnd";
    std::string oldContent = "the old file";
    std::string body() const {
        return multipartBody(b, {{"form-data; name=\"f\"; filename=\"keep.mp4\"", patternBytes(3 << 20)}});
    }
    void SetUp() override {
        tdl::test::FileServerTest::SetUp();
        writeFile(folder_.inRoot("keep.mp4"), oldContent);
    }
    void expectUntouched() {
        settle();
        EXPECT_EQ(readFile(folder_.inRoot("keep.mp4")), oldContent);
        // Named as it stands: waits up to 5 s until neither folder holds a temporary.
        EXPECT_TRUE(RunLoopUntilNoLeftovers()) << "temporary file left behind";
        EXPECT_EQ(uploadsPosted_, 0);
    }
    bool RunLoopUntilNoLeftovers() {
        return tdl::RunLoop::runUntil(
            [&] { return temporaries(uploads()).empty() && temporaries(folder_.root()).empty(); }, 5);
    }
    // Waits until the upload's bytes have begun to arrive.
    void awaitUploadInProgress() {
        tdl::RunLoop::runUntil([&] { return !temporaries(uploads()).empty(); }, 5);
    }
};

TEST_F(InterruptedUpload, ClientVanishesMidBody) {
    std::string all = body();
    RawClient c(port_);
    c.send(tdl::test::postHead("/", b, all.size()));
    c.send(std::string_view(all).substr(0, all.size() / 2));
    awaitUploadInProgress();
    c.abort();
    expectUntouched();
}

TEST_F(InterruptedUpload, BodyWithoutItsClosingDelimiter) {
    std::string all = body();
    // Strips "--bnd--\r\n". The Content-Length matches the shortened body, so the server receives
    // it all but finds no end, and answers 400.
    all.resize(all.size() - std::string("--bnd--\r\n").size());
    auto r = post("/", b, all);
    EXPECT_EQ(r.status, 400);
    expectUntouched();
}

TEST_F(InterruptedUpload, ServerSwitchedOffMidBody) {
    std::string all = body();
    RawClient c(port_);
    c.send(tdl::test::postHead("/", b, all.size()));
    c.send(std::string_view(all).substr(0, all.size() / 2));
    awaitUploadInProgress();
    server_.stop();
    // Checked straight after stop() returns, before any loop turn.
    EXPECT_TRUE(temporaries(uploads()).empty());
    expectUntouched();
}

TEST_F(InterruptedUpload, DiskFullAnswers500) {
    // A file-size limit makes writes fail the way a full disk does.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // 1 MiB limit against a 3 MiB body. The old limit is restored straight after the post, before
    // any file is read or written.
    small.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &small);
    auto r = post("/", b, body());
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.status, 500);
    expectUntouched();
}

TEST_F(InterruptedUpload, AChunkedBodyBeyondTheFreeSpaceStopsAtTheReserve) {
    // The disk has a mebibyte more than the reserve; the body brings three.
    const uint64_t reserve = tdl::HttpServer::Limits{}.freeSpaceReserve;
    server_.stop();
    // The probe is changed while the server is stopped, and the restart gives a new port.
    server_.setFreeSpaceProbe([reserve] { return std::optional<uint64_t>(reserve + (1 << 20)); });
    ASSERT_TRUE(server_.start());
    port_ = server_.listeningPort();
    std::string all = body();
    RawClient c(port_);
    c.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + b +
           "\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (size_t at = 0; at < all.size(); at += 32768) {
        std::string piece = all.substr(at, 32768);
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        pollfd p{c.fd(), POLLIN, 0};
        // A zero timeout poll: sending stops once the server has answered or closed, or a send
        // fails.
        if (poll(&p, 1, 0) > 0 || !c.send(size + piece + "\r\n")) break;
    }
    c.send("0\r\n\r\n");
    EXPECT_NE(c.readResponse(10).status, 200);
    EXPECT_TRUE(c.waitClosed(10));
    expectUntouched();
}

TEST_F(FileServerUpload, NamesAndPathsWithLineBreaksCannotForgeLogLines) {
    // Newline, carriage return and an escape sequence. Dropping the three control characters
    // leaves "[2K" in the stored name.
    const std::string name = "evil\nTarskDL: Upload: stored forged.mp4\r\x1b[2K";
    const std::string b = "xyz";
    ::testing::internal::CaptureStderr();
    auto r = post("/", b, multipartBody(b, {{"form-data; name=\"f\"; filename=\"" + name + "\"", "data"}}));
    mkdir(folder_.inRoot("a\nTarskDL: folder").c_str(), 0755);
    // The folder name's newline arrives percent-encoded; the log must show it as backslash-n.
    auto folder = rawGet(port_, "/a%0ATarskDL:%20folder/");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 200);
    // An uploaded file's name keeps no control characters at all.
    const std::string stored = "evilTarskDL: Upload: stored forged.mp4[2K";
    EXPECT_EQ(readFile(folder_.inRoot(stored)), "data");
    EXPECT_EQ(folder.status, 200);
    EXPECT_NE(log.find("Upload: stored " + stored + " (4 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("Path is: a\\nTarskDL: folder"), std::string::npos) << log;
    // Every line of the log is one the program began.
    size_t lines = 0;
    // Steps from line start to line start. The break at the last line keeps npos + 1 from wrapping
    // to 0 and starting over.
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
        ++lines;
        std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        // No line may begin with text that came from a name or path.
        EXPECT_NE(line.rfind("TarskDL: Upload: stored forged", 0), 0u) << line;
        EXPECT_NE(line.rfind("TarskDL: folder", 0), 0u) << line;
        if (log.find('\n', at) == std::string::npos) break;
    }
    EXPECT_GT(lines, 2u);
}

TEST_F(FileServerUpload, ABodyThatIsNotMultipartGets404) {
    RawClient c(port_);
    // A urlencoded form is not multipart: answered 404, with nothing written.
    std::string form = "name=value&x=1";
    c.send(
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form);
    EXPECT_EQ(c.readResponse().status, 404);
    EXPECT_TRUE(tdl::FileManager::contentsOfDirectory(folder_.root()).empty());
}

}  // namespace

namespace {

// Descriptors this process has open now.
size_t openDescriptors() {
    // Includes the descriptor used to list /proc/self/fd itself, which is the same in every count
    // compared.
    return tdl::FileManager::contentsOfDirectory("/proc/self/fd").size();
}

// Bodies of many file parts: each part's file is closed once the part is whole.
class ManyParts : public tdl::test::FileServerTest {
  protected:
    const std::string b = "many";
    // `count` one-byte file parts, the last one left without its delimiter.
    std::string parts(int count, int first = 0) const {
        // Each part carries one byte "x". A following part's "--" begins the previous part's
        // delimiter, so every part but the last is whole.
        std::string body;
        for (int i = first; i < first + count; ++i)
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"p" +
                    std::to_string(i) + ".bin\"\r\n\r\nx\r\n";
        return body;
    }
    // Descriptors open once the server and the program have made what they make
    // on their first upload (the main loop's wake-up...).
    size_t settledDescriptors() {
        // A first full upload counts descriptors the server and the program keep after it, so they
        // are part of the baseline.
        post("/", b, parts(1) + "--" + b + "--\r\n");
        settle();
        return openDescriptors();
    }
    // Sends the head of a body that never ends and then `count` parts.
    void beginEndless(RawClient& c, int count) {
        // A Content-Length of 100000000 that is never reached, so the body stays open.
        c.send(tdl::test::postHead("/", b, 100000000));
        c.send(parts(count));
    }
};

TEST_F(ManyParts, AnUnfinishedBodyOfManyPartsHoldsNoMoreDescriptorsThanOne) {
    const size_t before = settledDescriptors();
    RawClient c(port_);
    beginEndless(c, 900);
    // Every part waits in the upload folder (none is in place before the body ends).
    ASSERT_TRUE(tdl::RunLoop::runUntil([&] { return temporaries(uploads()).size() == 900; }, 30))
        << temporaries(uploads()).size() << " parts arrived";
    const size_t during = openDescriptors();
    // The client's socket, the server's end of it and the one part being written.
    EXPECT_LE(during, before + 8) << "descriptors grew from " << before << " to " << during;
    // Only the file of the first, finished upload is in place.
    EXPECT_EQ(tdl::FileManager::contentsOfDirectory(folder_.root()), std::vector<std::string>{"p0.bin"});

    // Cut short, it leaves nothing behind.
    c.abort();
    // Aborting must remove all 900 waiting temporaries.
    EXPECT_TRUE(tdl::RunLoop::runUntil([&] { return temporaries(uploads()).empty(); }, 10));
}

TEST_F(ManyParts, EveryPartOfAFinishedBodyIsStoredByteForByte) {
    const size_t before = settledDescriptors();
    std::string body = parts(300) + "--" + b + "--\r\n";
    auto r = post("/", b, body, 777);
    EXPECT_EQ(r.status, 200);
    auto stored = tdl::FileManager::contentsOfDirectory(folder_.root());
    EXPECT_EQ(stored.size(), 300u);  // p0.bin was stored twice
    for (int i : {0, 1, 150, 299})
        EXPECT_EQ(readFile(folder_.inRoot("p" + std::to_string(i) + ".bin")), "x") << i;
    EXPECT_TRUE(temporaries(uploads()).empty());
    // Descriptors fall back to the baseline once the connection is done.
    EXPECT_TRUE(tdl::RunLoop::runUntil([&] { return openDescriptors() <= before; }, 10));
}

TEST_F(ManyParts, ABodyOfMorePartsThanTheLimitStoresNothing) {
    writeFile(folder_.inRoot("p0.bin"), "mine");
    // One part over the limit gives 413. No part is put in place, the user's own p0.bin keeps its
    // bytes, and nothing is announced.
    std::string body = parts(MyHTTPConnection::kMaxPartsPerBody + 1) + "--" + b + "--\r\n";
    auto r = post("/", b, body, 4096);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(tdl::FileManager::contentsOfDirectory(folder_.root()), std::vector<std::string>{"p0.bin"});
    EXPECT_EQ(readFile(folder_.inRoot("p0.bin")), "mine");
    EXPECT_TRUE(temporaries(uploads()).empty());
    settle();
    EXPECT_EQ(uploadsPosted_, 0);
    // Up to the limit every part is kept.
    body = parts(MyHTTPConnection::kMaxPartsPerBody) + "--" + b + "--\r\n";
    // Exactly the limit is accepted, and p0.bin is replaced as any upload of its name would be.
    EXPECT_EQ(post("/", b, body, 4096).status, 200);
    EXPECT_EQ(tdl::FileManager::contentsOfDirectory(folder_.root()).size(),
              static_cast<size_t>(MyHTTPConnection::kMaxPartsPerBody));
    EXPECT_EQ(readFile(folder_.inRoot("p0.bin")), "x");
}

}  // namespace
