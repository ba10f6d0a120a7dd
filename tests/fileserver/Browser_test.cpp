// The file server in a real browser: headless Chromium (Debian's package,
// driven by playwright-core from npm) browses, follows links, uploads and
// streams a video from the server on 127.0.0.1.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/fileserver/FileServerTestSupport.h"

using tdl::test::patternBytes;
using tdl::test::readFile;
using tdl::test::writeFile;

namespace {

// Returns the hex SHA-256 digest of the bytes, for comparison as a string with the digests in the
// script's JSON output. The string glib allocates is copied into the result and then freed.
std::string sha256(const std::string& bytes) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                             bytes.size());
    std::string out = hex;
    g_free(hex);
    return out;
}

// Result of one child process. A status of -1 means the process could not be started, and err then
// holds the reason.
struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs argv to completion, finding argv[0] on PATH, and captures stdout and stderr whole. The
// environment is this process's own plus extraEnv, whose NAME=value entries override inherited
// variables of the same name. The char pointers in args borrow argv's strings, so argv must
// outlive the call.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar** env = g_get_environ();
    for (const auto& e : extraEnv) {
        auto eq = e.find('=');
        // Each entry is split at its first '=', so a value may itself contain '=' signs.
        env = g_environ_setenv(env, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
    }
    ProcessResult r;
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    if (g_spawn_sync(nullptr, args.data(), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &wait,
                     &error)) {
        // A clean exit gives 0. A failing exit gives its exit code, and a death by signal gives 1,
        // so every failure is nonzero.
        r.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : (WIFEXITED(wait) ? WEXITSTATUS(wait) : 1);
    } else {
        // When the spawn itself fails, status stays -1 and err starts with glib's message; any
        // captured stderr is appended after it.
        r.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
    }
    if (out) r.out = out;
    if (err) r.err += err;
    g_free(out);
    g_free(err);
    g_strfreev(env);
    return r;
}

class FileServerInChromium : public tdl::test::FileServerTest {
  protected:
    // Skips rather than fails when Chromium, node or playwright-core is unavailable. The base
    // SetUp, which starts the server, runs only after all three checks pass.
    void SetUp() override {
        if (!g_file_test("/usr/bin/chromium", G_FILE_TEST_IS_EXECUTABLE))
            GTEST_SKIP() << "Chromium is not installed (scripts/install-deps installs it)";
        gchar* node = g_find_program_in_path("node");
        bool haveNode = node != nullptr;
        g_free(node);
        if (!haveNode) GTEST_SKIP() << "Node.js is not installed";
        ProcessResult deps =
            runProcess({std::string(TDL_SOURCE_DIR) + "/scripts/install-node-test-deps", nodeFolder()}, {});
        if (deps.status != 0)
            GTEST_SKIP() << "playwright-core could not be installed from the npm registry: " << deps.err;
        FileServerTest::SetUp();
    }
    // Folder in the build tree where install-node-test-deps puts playwright-core; PLAYWRIGHT_CORE
    // later points into its node_modules.
    static std::string nodeFolder() { return std::string(TDL_BINARY_DIR) + "/node-test-deps"; }
};

TEST_F(FileServerInChromium, BrowsesFollowsLinksUploadsAndStreams) {
    // Each name holds something a browser could misread in a link: '#', '%', '?', non-ASCII text,
    // a scheme-like prefix or markup. Each must still be listed, followed and fetched as its own
    // file.
    const std::vector<std::string> hostile = {"hash#1.txt",
                                              "per%cent.txt",
                                              "what?.txt",
                                              "ünïcødé ☃.txt",
                                              "javascript:alert(1)",
                                              "a&b <1>.mp4",
                                              "<img src=x onerror=alert(1)>.txt"};
    // Keys are paths relative to the root. Every entry is expected back byte-exact through the
    // link the browser sees for it.
    std::map<std::string, std::string> files;
    files["plain.bin"] = patternBytes(300 * 1024, 3);
    for (size_t i = 0; i < hostile.size(); ++i) files[hostile[i]] = "file number " + std::to_string(i) + "\n";
    // Music must exist before writeFile puts song.mp3 in it. The top-level song.mp3 has different
    // bytes, so a nested link that resolved to the top file would show as a wrong digest.
    mkdir(folder_.inRoot("Music").c_str(), 0755);
    files["Music/song.mp3"] = patternBytes(4096, 9);
    files["song.mp3"] = patternBytes(2048, 10);
    files["clip.mp4"] = readFile(std::string(TDL_SOURCE_DIR) + "/tests/fileserver/fixtures/clip.mp4");
    files["player.html"] =
        "<!doctype html><video id=\"v\" src=\"./clip.mp4\" muted preload=\"auto\"></video>";
    for (const auto& [name, bytes] : files) writeFile(folder_.inRoot(name), bytes);

    const std::string uploadName = "from the browser.bin";
    const size_t uploadSize = 3 * 1024 * 1024 + 5;
    // The trailing slash matters: base.size() - 1 is then the offset of the path's leading '/' in
    // any URL under this server.
    std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    nlohmann::json clickNames = hostile;
    clickNames.push_back("Music/song.mp3");
    // NO_PROXY is set in both spellings, so that no proxy configured in the environment is used
    // for loopback.
    ProcessResult r =
        runProcess({"node", std::string(TDL_SOURCE_DIR) + "/tests/fileserver/browser/fileserver_browser.js"},
                   {"PLAYWRIGHT_CORE=" + nodeFolder() + "/node_modules/playwright-core", "BASE_URL=" + base,
                    "CLICK_NAMES=" + clickNames.dump(), "UPLOAD_NAME=" + uploadName,
                    "UPLOAD_SIZE=" + std::to_string(uploadSize), "NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With exceptions off, bad output parses as a discarded value rather than throwing, so the raw
    // output can be printed.
    auto seen = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(seen.is_discarded()) << r.out;

    // Any entry in either list fails the test, and the list is printed.
    EXPECT_TRUE(seen["dialogs"].empty()) << seen["dialogs"].dump();
    EXPECT_TRUE(seen["outside"].empty()) << seen["outside"].dump();

    // Every listed file, fetched through its link as the browser resolves it, is byte-exact.
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(seen["fetched"].contains(name)) << name << " not listed: " << seen["links"].dump();
        EXPECT_EQ(seen["fetched"][name]["status"], 200) << name;
        EXPECT_EQ(seen["fetched"][name]["sha256"], sha256(bytes)) << name;
    }
    // Clicking goes to that very file and runs nothing (the bytes behind each link were checked above).
    for (const auto& name : clickNames) {
        const auto& click = seen["clicks"][name.get<std::string>()];
        std::string url = click["url"];
        auto path = tdl::HttpConnection::decodePath(url.substr(base.size() - 1));
        EXPECT_EQ(path.value_or(""), "/" + name.get<std::string>()) << url;
    }

    EXPECT_EQ(seen["download"]["sha256"], sha256(files["plain.bin"])) << seen["download"].dump();

    EXPECT_EQ(seen["upload"]["status"], 200);
    EXPECT_EQ(seen["upload"]["listsIt"], true);
    std::string uploaded = readFile(folder_.inRoot(uploadName));
    EXPECT_EQ(uploaded.size(), uploadSize);
    EXPECT_TRUE(uploaded == patternBytes(uploadSize, 5));

    const auto& video = seen["video"];
    ASSERT_FALSE(video.contains("error")) << video.dump();
    // The clip is expected to be about 4 s long and to stand near 2.5 s, each within 0.2 s.
    EXPECT_NEAR(video["currentTime"].get<double>(), 2.5, 0.2);
    EXPECT_NEAR(video["duration"].get<double>(), 4.0, 0.2);
    bool partial = false;
    // At least one 206 among the media answers shows the browser fetched the video by ranges.
    for (const auto& s : seen["mediaStatuses"]) partial = partial || s == 206;
    EXPECT_TRUE(partial) << seen["mediaStatuses"].dump();
}

}  // namespace
