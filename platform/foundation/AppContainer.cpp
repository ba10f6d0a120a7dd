#include "platform/foundation/AppContainer.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace tdl::AppContainer {

namespace {

std::mutex g_mutex;
std::string g_home;       // guarded by g_mutex; empty until first use
std::string g_resources;  // guarded by g_mutex; empty = beside the executable

// The Inbox is not made here: documents handed over create it, and it is
// removed again once emptied.
void createFolders(const std::string& home) {
    static const char* const kFolders[] = {"Documents", "Library/Caches", "Library/Preferences", "tmp"};
    for (const char* f : kFolders) {
        std::string error;
        if (!FileManager::createDirectory(FileManager::join(home, f), true, &error))
            logLine("Cannot create the container folder %s", error.c_str());
    }
}

std::string defaultHome() {
    if (const char* env = std::getenv("TARSKDL_HOME"); env && *env) return env;
    // Read each time (g_get_user_data_dir() would keep its first answer); only an
    // absolute XDG_DATA_HOME counts.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return FileManager::join(xdg, "tarskdl");
    return FileManager::join(g_get_home_dir(), ".local/share/tarskdl");
}

}  // namespace

std::string home() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_home.empty()) {
        g_home = defaultHome();
        createFolders(g_home);
    }
    return g_home;
}

std::string documents() {
    return FileManager::join(home(), "Documents");
}
std::string inbox() {
    return FileManager::join(home(), "Library/Inbox");
}
std::string caches() {
    return FileManager::join(home(), "Library/Caches");
}
std::string preferences() {
    return FileManager::join(home(), "Library/Preferences");
}
std::string tmp() {
    return FileManager::join(home(), "tmp");
}

void setHome(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty path goes back to the default, decided (and created) at the next use.
    g_home = path;
    if (!g_home.empty()) createFolders(g_home);
}

std::string executableDir() {
    std::string buf(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return ".";
    buf.resize(static_cast<size_t>(n));
    return FileManager::deletingLastPathComponent(buf);
}

std::string resources() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_resources.empty()) return g_resources;
    }
    if (const char* env = std::getenv("TARSKDL_RESOURCES"); env && *env) return env;
    std::string exeDir = executableDir();
    std::string beside = FileManager::join(exeDir, "resources");
    if (FileManager::isDirectory(beside)) return beside;
    // Build trees keep test programs one folder below the resources.
    std::string above = FileManager::join(FileManager::deletingLastPathComponent(exeDir), "resources");
    if (FileManager::isDirectory(above)) return above;
    return beside;
}

std::string resourcePath(const std::string& name) {
    return FileManager::join(resources(), name);
}

void setResources(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_resources = path;
}

}  // namespace tdl::AppContainer
