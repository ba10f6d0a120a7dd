// The Debian package as a user gets it: what it holds and where, what it
// depends on, that its desktop entry and metainfo pass the desktop's own
// validators, and that the program unpacked from it starts on a fresh
// container. The package is built once per run by make-package (a CTest
// fixture) into the build folder's package-test/.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TemporaryContainer.h"

namespace {

namespace fs = std::filesystem;

const std::string kPackageDir = std::string(TDL_BINARY_DIR) + "/package-test";
const std::string kRoot = kPackageDir + "/root";
const std::string kEntry = kRoot + "/usr/share/applications/org.tarskdl.TarskDL.desktop";
const std::string kMetainfo = kRoot + "/usr/share/metainfo/org.tarskdl.TarskDL.metainfo.xml";

struct Ran {
    bool ran = false;
    int status = -1;
    std::string out;
    bool succeeded() const { return ran && g_spawn_check_wait_status(status, nullptr); }
};

Ran run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Ran r;
    gchar* out = nullptr;
    gchar* err = nullptr;
    r.ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                         &r.status, nullptr);
    r.out = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of KEY= in the desktop entry's main group.
std::string entryValue(const std::string& key) {
    GKeyFile* file = g_key_file_new();
    std::string value;
    if (g_key_file_load_from_file(file, kEntry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* v = g_key_file_get_value(file, "Desktop Entry", key.c_str(), nullptr);
        value = v ? v : "";
        g_free(v);
    }
    g_key_file_free(file);
    return value;
}

std::set<std::string> split(const std::string& list, char separator) {
    std::set<std::string> out;
    std::stringstream s(list);
    for (std::string item; std::getline(s, item, separator);)
        if (!item.empty()) out.insert(item);
    return out;
}

TEST(Package, HoldsTheProgramItsResourcesAndTheDesktopFiles) {
    const std::vector<std::string> expected = {
        "usr/lib/tarskdl/tarskdl",
        "usr/lib/tarskdl/webkit-extensions/tdl_webkit_extension.so",
        "usr/lib/tarskdl/resources/Config.plist",
        "usr/lib/tarskdl/resources/hosts.plist",
        "usr/lib/tarskdl/resources/Settings.bundle/Root.plist",
        "usr/lib/tarskdl/resources/help/index.html",
        "usr/lib/tarskdl/resources/style.css",
        "usr/share/applications/org.tarskdl.TarskDL.desktop",
        "usr/share/icons/hicolor/scalable/apps/org.tarskdl.TarskDL.svg",
        "usr/share/icons/hicolor/symbolic/apps/org.tarskdl.TarskDL-symbolic.svg",
        "usr/share/metainfo/org.tarskdl.TarskDL.metainfo.xml",
    };
    for (const auto& path : expected) EXPECT_TRUE(fs::is_regular_file(kRoot + "/" + path)) << path;
    EXPECT_TRUE(g_file_test((kRoot + "/usr/lib/tarskdl/tarskdl").c_str(), G_FILE_TEST_IS_EXECUTABLE));
    // The images the screens show come along, not only the folder.
    EXPECT_GT(std::distance(fs::directory_iterator(kRoot + "/usr/lib/tarskdl/resources/images"),
                            fs::directory_iterator{}),
              10);
    // Sources of the images and the desktop files' templates stay out.
    EXPECT_FALSE(fs::exists(kRoot + "/usr/lib/tarskdl/resources/desktop"));
    EXPECT_FALSE(fs::exists(kRoot + "/usr/lib/tarskdl/resources/images/src"));
    // The command on the PATH is the installed program, not the staging copy.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(kRoot + "/usr/bin/tarskdl", ec), "/usr/lib/tarskdl/tarskdl");
}

TEST(Package, DesktopEntryStartsTheInstalledProgramWithItsIcon) {
    EXPECT_EQ(entryValue("Exec"), "/usr/lib/tarskdl/tarskdl %U");
    ASSERT_EQ(entryValue("Icon"), "org.tarskdl.TarskDL");
    // Both icons are drawings the desktop can render at the sizes it asks.
    for (const std::string icon :
         {"scalable/apps/org.tarskdl.TarskDL.svg", "symbolic/apps/org.tarskdl.TarskDL-symbolic.svg"}) {
        const std::string path = kRoot + "/usr/share/icons/hicolor/" + icon;
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), 64, 64, &error);
        EXPECT_NE(pixbuf, nullptr) << icon << ": " << (error ? error->message : "");
        if (error) g_error_free(error);
        if (pixbuf) {
            EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 64) << icon;
            g_object_unref(pixbuf);
        }
    }
}

TEST(Package, DesktopEntryAndMetainfoPassTheDesktopsValidators) {
    Ran entry = run({"desktop-file-validate", kEntry});
    EXPECT_TRUE(entry.succeeded()) << entry.out;
    // Hints (several main categories) are advice; warnings and errors are not.
    EXPECT_EQ(entry.out.find("error:"), std::string::npos) << entry.out;
    EXPECT_EQ(entry.out.find("warning:"), std::string::npos) << entry.out;

    Ran metainfo = run({"appstreamcli", "validate", "--no-net", "--explain", kMetainfo});
    EXPECT_TRUE(metainfo.succeeded()) << metainfo.out;
    // A warning (W:) fails validation on the software centres' side too.
    EXPECT_EQ(metainfo.out.find("W: "), std::string::npos) << metainfo.out;
    EXPECT_EQ(metainfo.out.find("E: "), std::string::npos) << metainfo.out;
}

TEST(Package, MetainfoNamesTheEntryAndTheTypesTheEntryHandles) {
    const std::string xml = readFile(kMetainfo);
    EXPECT_NE(xml.find("<launchable type=\"desktop-id\">org.tarskdl.TarskDL.desktop</launchable>"),
              std::string::npos);
    std::set<std::string> provided;
    const std::regex mediatype("<mediatype>([^<]+)</mediatype>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), mediatype); it != std::sregex_iterator();
         ++it)
        provided.insert((*it)[1]);
    const std::set<std::string> handled = split(entryValue("MimeType"), ';');
    EXPECT_TRUE(handled.count("x-scheme-handler/tarskdl"));
    EXPECT_EQ(provided, handled);
}

TEST(Package, DependsOnItsLibrariesAndTheGStreamerPluginsItLoads) {
    Ran fields = run({"dpkg-deb", "--field", kPackageDir + "/package.deb", "Package", "Depends"});
    ASSERT_TRUE(fields.succeeded()) << fields.out;
    EXPECT_NE(fields.out.find("Package: tarskdl"), std::string::npos) << fields.out;
    // Found by dpkg-shlibdeps in the binary and the web-process module, and
    // the plugins that playbin, the speed control and the ringtone export load,
    // and the library the ringtone export loads for its encoder.
    for (const std::string dependency :
         {"libgtk-4-1", "libwebkitgtk-6.0-4", "libcurl4", "libgstreamer1.0-0", "libmicrohttpd12",
          "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-libav", "libavcodec59"})
        EXPECT_NE(fields.out.find(dependency), std::string::npos) << dependency << " missing in\n"
                                                                  << fields.out;
}

// The unpacked program on a fresh container: it starts (headless), reads the
// settings schema from the resources beside it and ends cleanly on SIGTERM.
TEST(Package, UnpackedProgramStartsHeadlessOnAFreshContainer) {
    tdl::TemporaryContainer scratch(tdl::TemporaryContainer::Folder);
    const std::string home = scratch / "home";
    const std::string log = scratch / "program.log";
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "TARSKDL_HOME", home.c_str(), TRUE);
    env = g_environ_unsetenv(env, "TARSKDL_RESOURCES");
    env = g_environ_unsetenv(env, "TARSKDL_WEBKIT_EXTENSIONS");
    const std::string program = kRoot + "/usr/lib/tarskdl/tarskdl";
    const std::string command = "exec '" + program + "' --headless >'" + log + "' 2>&1";
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                    nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    gboolean started = g_spawn_async(scratch.path().c_str(), argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                     nullptr, &pid, &error);
    g_strfreev(env);
    ASSERT_TRUE(started) << (error ? error->message : "");

    bool running = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!running && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        running = readFile(log).find("running headless") != std::string::npos;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int status = -1;
    if (pid) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        g_spawn_close_pid(pid);
    }
    const std::string output = readFile(log);
    ASSERT_TRUE(running) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
    // The settings schema's defaults reached the preferences: the resources
    // beside the unpacked program were found.
    const std::string preferences = readFile(home + "/Library/Preferences/tarskdl.plist");
    EXPECT_NE(preferences.find("use_mimes"), std::string::npos) << output;
}

// `cmake --install --prefix` chooses the prefix after configuration: the
// desktop entry and the command must name the program where it now is.
TEST(Install, AnotherPrefixGetsAnEntryAndCommandForTheProgramThere) {
    tdl::TemporaryContainer scratch(tdl::TemporaryContainer::Folder);
    const std::string prefix = scratch / "prefix";
    Ran install = run({"cmake", "--install", TDL_BINARY_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.succeeded()) << install.out;
    const std::string program = prefix + "/lib/tarskdl/tarskdl";
    EXPECT_TRUE(g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE));
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(prefix + "/bin/tarskdl", ec), program);
    GKeyFile* entry = g_key_file_new();
    ASSERT_TRUE(
        g_key_file_load_from_file(entry, (prefix + "/share/applications/org.tarskdl.TarskDL.desktop").c_str(),
                                  G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_value(entry, "Desktop Entry", "Exec", nullptr);
    EXPECT_EQ(std::string(exec ? exec : ""), program + " %U");
    g_free(exec);
    g_key_file_free(entry);
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/metainfo/org.tarskdl.TarskDL.metainfo.xml"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/icons/hicolor/scalable/apps/org.tarskdl.TarskDL.svg"));
}

}  // namespace
