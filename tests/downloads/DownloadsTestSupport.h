/*
 * Gives each test a fresh download manager inside a temporary container, with helpers for files,
 * byte patterns, fixtures, row names and waiting on transfers. SetUp points the installation paths
 * and photo album folders into the container before resetting the shared manager, playback and
 * preview state. TearDown resets that shared state again and clears the album folders. The
 * container member lives until after TearDown, so every path built from scratch() stays valid for
 * the whole test. pausedAnswer is separate: it builds a server handler whose transfer stays open
 * until the test releases it.
 */
#pragma once
// A fresh download manager for each test: its own app container (so its own
// Documents, caches and temporary folders), a phone on a current system
// version, and no system-wide installation.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "downloads/DlMan.h"
#include "downloads/DlManPlayback.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/DocumentPreview.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace tdl::test {

// A handler that sends the first bytes of body at once and the rest only
// after server.release(): a transfer that stays running until the test lets it end.
inline LoopbackServer::Handler pausedAnswer(LoopbackServer& server, std::string body, size_t first) {
    // The body is held by a shared pointer because the content provider is called after the
    // handler has returned. The server is captured by reference, so it must outlive every
    // response.
    auto bytes = std::make_shared<const std::string>(std::move(body));
    return [&server, bytes, first](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(bytes->size(), "video/mp4",
                                 [&server, bytes, first](size_t offset, size_t, httplib::DataSink& sink) {
                                     // At offset 4 of a 10-byte body with first = 4, this call
                                     // blocks until release. If the wait fails, returning false
                                     // ends the transfer early.
                                     if (offset == first && !server.waitForRelease()) return false;
                                     // The first call writes bytes 0 to first-1 and the next call
                                     // writes the rest. With 10 bytes and first = 4, that is 4
                                     // bytes and then 6.
                                     size_t n = offset == 0 ? first : bytes->size() - offset;
                                     sink.write(bytes->data() + offset, n);
                                     return true;
                                 });
    };
}

class DownloadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = container_.path();
        AppContainer::setResources(std::string(TDL_BINARY_DIR) + "/resources");
        Device::resetSharedInstance();
        View::setAnimationsEnabled(false);
        // The installation paths sit inside the container, and the manager is only reset after
        // them.
        DlMan::setSystemWideInstallation(home_ + "/Applications/TarskDL.app", home_ + "/var/Downloads");
        PhotoAlbum::setFolders(home_ + "/Pictures/TarskDL", home_ + "/Videos/TarskDL");
        DlMan::resetSharedInstance();
        DlManPlayback::reset();
        DocumentPreview::reset();
    }

    void TearDown() override {
        DlMan::resetSharedInstance();
        DlManPlayback::reset();
        DocumentPreview::reset();
        Application::resetSharedInstance();
        // This clears album folders that would otherwise still point into the container once it is
        // gone.
        PhotoAlbum::setFolders("", "");
    }

    std::string documents() const { return AppContainer::documents(); }
    std::string doc(const std::string& name) const {
        return FileManager::join(AppContainer::documents(), name);
    }
    const std::string& scratch() const { return home_; }

    static void writeFile(const std::string& path, const std::string& bytes) {
        // Missing parent folders are created first, so a nested path such as "Clips/a.mp4" can be
        // written directly.
        FileManager::createDirectory(FileManager::deletingLastPathComponent(path), true);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A missing file gives an empty string, because the failed stream yields no characters.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& path) {
        struct stat st {};
        // lstat does not follow links, so a dangling symbolic link still counts as existing.
        return lstat(path.c_str(), &st) == 0;
    }
    static std::string pattern(size_t size, unsigned seed = 1) {
        std::string bytes(size, '\0');
        // Each seed gives its own repeatable sequence: x is stepped linearly per byte and each
        // byte is taken from its top 8 bits.
        uint32_t x = seed * 2654435761u + 1;
        for (auto& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        return bytes;
    }
    static std::string fixture(const std::string& name) {
        return std::string(TDL_SOURCE_DIR) + "/tests/fixtures/" + name;
    }

    // The names of the rows of the folder list, in order.
    static std::vector<std::string> rowNames(const DlMan& manager) {
        std::vector<std::string> names;
        for (const auto& row : manager.allFiles()) names.push_back(row.file);
        return names;
    }

    // Waits until every transfer of the manager has finished or failed.
    static bool settle(DlMan& manager, double seconds = 20) {
        return RunLoop::runUntil(
            [&] {
                // With no transfers the predicate is true at once. The result of RunLoop::runUntil
                // is returned as it is.
                for (const auto& e : manager.contentArray()) {
                    auto s = e.request->state();
                    if (s != HttpRequest::State::Finished && s != HttpRequest::State::Failed) return false;
                }
                return true;
            },
            seconds);
    }

  private:
    TemporaryContainer container_;
    std::string home_;
};

}  // namespace tdl::test
