// Leak checking in the sanitizer builds: what GLib drops by design is not
// reported, and a block our own code drops still is. Each case runs in a fresh
// process (the executable again), which checks for leaks itself and exits
// with 1 when it finds any.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TDL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TDL_LEAK_CHECKED 1
#endif
#endif

#ifdef TDL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#ifdef TDL_LEAK_CHECKED

// Whether ASAN_OPTIONS leaves leak detection on (the last setting counts).
bool leakDetectionOn() {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (!options) return true;
    const std::string text = options;
    const std::string key = "detect_leaks=";
    const size_t at = text.rfind(key);
    if (at == std::string::npos) return true;
    const std::string value = text.substr(at + key.size(), text.find(':', at) - at - key.size());
    return value != "0" && value != "false";
}

[[noreturn]] void exitWithLeakVerdict() {
    _exit(__lsan_do_recoverable_leak_check() ? 1 : 0);
}

// A dropped block's address, hidden from the leak checker so that the block
// counts as unreachable.
std::uintptr_t g_hiddenBlock = 0;
constexpr std::uintptr_t kHide = 0x5a5a5a5a5a5a5a5a;

class LeakCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!leakDetectionOn()) GTEST_SKIP() << "leak detection is off (ASAN_OPTIONS)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(LeakCheck, AProcessHoldingThousandsOfQuarksLeavesNoReport) {
    // GTK, GStreamer and WebKit together hold about 5000; GLib grows its
    // quark table, dropping the old one, every 2048. (Quarks are numbered
    // from 1 in order: the newest one's number is the count.)
    EXPECT_EXIT(
        {
            for (int n = 0; g_quark_from_string(("leak-check-quark-" + std::to_string(n)).c_str()) < 10000;
                 ++n) {
            }
            exitWithLeakVerdict();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LeakCheck, ABlockOurCodeDropsIsReported) {
    EXPECT_EXIT(
        {
            // Allocated on a thread that then ends, so no register or stack slot keeps it.
            std::thread([] {
                g_hiddenBlock = reinterpret_cast<std::uintptr_t>(g_malloc(4096)) ^ kHide;
            }).join();
            exitWithLeakVerdict();
        },
        ::testing::ExitedWithCode(1), "detected memory leaks");
}

#endif

}  // namespace
