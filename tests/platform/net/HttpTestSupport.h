/*
 * The fixture gives each test a fresh TemporaryContainer and puts the shared credential store and
 * HttpQueue into a known state in SetUp, then cancels queued work in TearDown before the container
 * goes away. The file helpers read and write in binary, and RecordingReceiver keeps progress
 * callbacks for later assertions.
 */
#pragma once
// Shared set-up of the download-client tests: a fresh app container, a
// memory-only credential store, and a progress receiver that records calls.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpCredentialStore.h"
#include "platform/net/HttpProgressReceiver.h"
#include "platform/net/HttpQueue.h"
#include "platform/testing/TemporaryContainer.h"

namespace tdl::test {

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        container_ = std::make_unique<TemporaryContainer>();
        dir_ = container_->path();
        // Turning off the secret service before clearMemory keeps credentials from one test away
        // from the next.
        HttpCredentialStore::shared().setSecretServiceEnabled(false);
        HttpCredentialStore::shared().clearMemory();
        HttpQueue::shared().setMaxConcurrent(4);
    }
    void TearDown() override {
        // Operations are cancelled before the container is reset, so none is still using its
        // directory when it goes.
        HttpQueue::shared().cancelAllOperations();
        HttpQueue::shared().setMaxConcurrent(4);
        container_.reset();
    }
    // Joins a file name under the test's container directory.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::unique_ptr<TemporaryContainer> container_;
    std::string dir_;
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A missing file returns a readable marker, so comparisons fail with a clear value instead
        // of an empty string.
        return "<missing>";
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline bool fileExists(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// Bytes that differ at every position, so that any misplaced byte shows.
inline std::string patternBytes(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    // The seed is mixed once, then each step updates the state and keeps its top byte.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

struct RecordingReceiver : HttpProgressReceiver {
    // Both vectors keep values in call order.
    std::vector<int64_t> sizes;
    std::vector<float> fractions;
    void setProgress(float f) override { fractions.push_back(f); }
    void requestDidReceiveSize(HttpRequest&, int64_t bytes) override { sizes.push_back(bytes); }
};

}  // namespace tdl::test
