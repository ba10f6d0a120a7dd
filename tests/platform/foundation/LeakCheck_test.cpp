// Leak checking in the sanitizer builds: what GLib drops by design, and the
// cancellable sources GIO keeps alive by mistake, are not reported, and a
// block our own code drops still is. Each case runs in a fresh
// process (the executable again), which checks for leaks itself and exits
// with 1 when it finds any.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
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

// Exits as a program does: the sanitizer checks for leaks at exit, after the
// program's own exit handlers, and exits with 1 when it finds any.
[[noreturn]] void exitAsAProgramDoes() {
    std::exit(0);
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

// Drops a cancellable source while another thread is cancelling its
// cancellable: GIO takes a reference back for its "cancelled" handler and
// then disconnects that handler, so the source stays allocated, reachable
// from nowhere (as when a player stops an HTTP transfer that is finishing a
// read).
void dropACancellableSourceDuringItsCancel() {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelling = false;
    bool dropped = false;
    struct Step {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& cancelling;
        bool& dropped;
    } step{mutex, changed, cancelling, dropped};
    // Connected before the source's own handler, so it runs first.
    g_signal_connect(cancellable, "cancelled", G_CALLBACK(+[](GCancellable*, gpointer data) {
                         auto& s = *static_cast<Step*>(data);
                         std::unique_lock<std::mutex> lock(s.mutex);
                         s.cancelling = true;
                         s.changed.notify_all();
                         s.changed.wait(lock, [&] { return s.dropped; });
                     }),
                     &step);
    GSource* source = g_cancellable_source_new(cancellable);
    std::thread canceller([&] { g_cancellable_cancel(cancellable); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return cancelling; });
    }
    g_source_unref(source);
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped = true;
    }
    changed.notify_all();
    canceller.join();
    g_object_unref(cancellable);
}

TEST_F(LeakCheck, ACancellableSourceGioKeepsAliveLeavesNoReport) {
    EXPECT_EXIT(
        {
            dropACancellableSourceDuringItsCancel();
            exitAsAProgramDoes();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LeakCheck, ACancellableSourceOurCodeDropsIsStillReported) {
    EXPECT_EXIT(
        {
            std::thread([] {
                g_hiddenBlock = reinterpret_cast<std::uintptr_t>(g_cancellable_source_new(nullptr)) ^ kHide;
            }).join();
            exitAsAProgramDoes();
        },
        ::testing::ExitedWithCode(1), "detected memory leaks");
}

#endif

}  // namespace
