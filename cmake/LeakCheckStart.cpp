// Linked into every sanitized executable (the tests and the program).
//
// System libraries allocate while they initialise, before main, and some of
// that is dropped later by design. Leak checking therefore starts once every
// library the executable was linked with has initialised: an executable's
// pre-initialisers run before any library's initialisers, its constructors
// after all of them. Everything our own code allocates, its static objects
// included, is checked.
//
// GLib keeps its quarks (the interned strings behind GObject types, signals,
// properties and GStreamer's registry) in one table of pointers that grows by
// 2048 entries at a time; each growth copies the table and drops the old copy
// unfreed, so that lookups need no lock (gquark.c says so). GTK, GStreamer
// and WebKit in one process hold several thousand quarks, so the table grows
// during a run, and each dropped copy would be reported as a leak. No entry in
// lsan.supp can name it: GLib is built without frame pointers, so the
// recorded stack ends at g_malloc. Each new table is therefore recognised as
// it is allocated (its size, and GLib's quark code among its callers, found
// with the unwinder that reads the libraries' unwind tables) and left out of
// leak checking.
//
// GIO 2.74's cancellable sources (the child source that wakes a socket or
// stream source when its GCancellable is cancelled) can keep themselves
// alive for good: a source whose last reference is dropped while another
// thread is cancelling its cancellable takes a reference back, to be dropped
// by its "cancelled" handler, and then disconnects that very handler
// (cancellable_source_dispose in gcancellable.c). libsoup meets this when an
// HTTP transfer is cancelled from one thread while its I/O thread finishes a
// read, as GStreamer's HTTP source does when a player stops. The cancellable
// sources are therefore noted as they are made (GLib's g_source_new called by
// g_cancellable_source_new), and at exit, before the leak check, those left
// in exactly that state (disposed, their cancellable dropped, the reference
// taken back still held) are left out of it. Any other cancellable source,
// and whatever owns one, is still checked.
#include <dlfcn.h>
#include <execinfo.h>
#include <gio/gio.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// The sanitizer's allocator interface (GCC ships no header for it).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

// GLib's quark table grows by this many pointers.
constexpr size_t kQuarkTableStep = 2048 * sizeof(char*);

// The exported GLib function address lies in, or nullptr.
const char* glibFunction(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_sname || !info.dli_fname) return nullptr;
    return std::strstr(info.dli_fname, "libglib-2.0.so") ? info.dli_sname : nullptr;
}

// GIO 2.74's GCancellableSource (gcancellable.c).
struct CancellableSource {
    GSource source;
    GCancellable* cancellable;
    gulong cancelledHandler;
    gboolean resurrectedDuringCancellation;
};

// The code of one exported function, found once before leak checking starts.
struct FunctionCode {
    uintptr_t start = 0;
    uintptr_t end = 0;
    // Whether a return address lies in this function.
    bool holds(const void* returnAddress) const {
        const auto at = reinterpret_cast<uintptr_t>(returnAddress);
        return start && at > start && at <= end;
    }
};

FunctionCode codeOf(const char* name) {
    void* function = dlsym(RTLD_DEFAULT, name);
    Dl_info info;
    void* entry = nullptr;
    if (!function || !dladdr1(function, &info, &entry, RTLD_DL_SYMENT) || !entry) return {};
    const auto start = reinterpret_cast<uintptr_t>(function);
    return {start, start + static_cast<const ElfW(Sym)*>(entry)->st_size};
}

FunctionCode g_sourceNew;
FunctionCode g_cancellableSourceNew;
const GSourceFuncs* g_cancellableSourceFuncs = nullptr;

// The cancellable sources made so far, their addresses hidden so that this
// list does not keep them reachable. Entries are never removed: at exit each
// is looked at only if its block is still allocated and still a cancellable
// source.
constexpr uintptr_t kHide = 0x5a5a5a5a5a5a5a5a;
std::mutex g_sourcesMutex;
std::vector<uintptr_t>* g_sources = nullptr;

// Whether the block being made is a cancellable source: g_source_new, called
// by g_cancellable_source_new, among its callers.
bool isCancellableSource() {
    void* callers[14];
    const int count = backtrace(callers, 14);
    for (int i = 0; i + 1 < count; ++i)
        if (g_sourceNew.holds(callers[i])) return g_cancellableSourceNew.holds(callers[i + 1]);
    return false;
}

void leaveOutKeptCancellableSources() {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    for (uintptr_t hidden : *g_sources) {
        const auto* block = reinterpret_cast<const CancellableSource*>(hidden ^ kHide);
        if (!__sanitizer_get_ownership(block) ||
            __sanitizer_get_allocated_size(block) != sizeof(CancellableSource))
            continue;
        if (block->source.source_funcs == g_cancellableSourceFuncs && !block->cancellable &&
            block->resurrectedDuringCancellation && block->source.ref_count == 1)
            __lsan_ignore_object(block);
    }
}

void onMalloc(const volatile void* block, size_t size) {
    if (!block) return;
    if (size == sizeof(CancellableSource) && g_cancellableSourceFuncs) {
        if (isCancellableSource()) {
            std::lock_guard<std::mutex> lock(g_sourcesMutex);
            g_sources->push_back(reinterpret_cast<uintptr_t>(block) ^ kHide);
        }
        return;
    }
    // The first table, one step long, is made before leak checking starts.
    if (size < 2 * kQuarkTableStep || size % kQuarkTableStep != 0) return;
    // The sanitizer's own frames, then g_malloc, then its caller.
    void* callers[12];
    const int count = backtrace(callers, 12);
    for (int i = 0; i + 1 < count; ++i) {
        const char* name = glibFunction(callers[i]);
        if (!name) continue;
        if (std::strcmp(name, "g_malloc") != 0) return;
        // The exported names around GLib's (inlined) quark code.
        const char* caller = glibFunction(callers[i + 1]);
        if (caller && (std::strncmp(caller, "g_quark_", 8) == 0 || std::strncmp(caller, "g_intern_", 9) == 0))
            __lsan_ignore_object(const_cast<const void*>(block));
        return;
    }
}

}  // namespace

// The sanitizer's own defaults for these executables (ASAN_OPTIONS still
// overrides them). This libasan (GCC 12) tells a dynamic TLS block (the
// thread-local variables of a library loaded later, such as Mesa's) from
// glibc 2.19's layout by its address alone, and then takes the 16 bytes before
// it as a header giving the block's bounds; today's glibc has no such header
// (under the sanitizer those bytes are its own allocation header), so now and
// then the leak check's tracer scans from a made-up address and crashes
// ("Tracer caught signal 11" in ScanRangeForPointers). Those blocks are
// allocated with malloc, so the leak check already finds them, and what they
// point to, through each thread's TLS vector: tracking them apart is not needed.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

namespace {

void beforeLibrariesInitialise(int, char**, char**) {
    __lsan_disable();
}

__attribute__((section(".preinit_array"),
               used)) void (*const g_beforeLibraries)(int, char**, char**) = beforeLibrariesInitialise;

// The first priority open to programs: before our own static objects are made.
__attribute__((constructor(101))) void afterLibrariesInitialised() {
    // The unwinder loads what it needs on its first use: not inside an allocation.
    void* warmUp[1];
    backtrace(warmUp, 1);
    g_sourceNew = codeOf("g_source_new");
    g_cancellableSourceNew = codeOf("g_cancellable_source_new");
    if (g_sourceNew.start && g_cancellableSourceNew.start) {
        GCancellable* cancellable = g_cancellable_new();
        GSource* source = g_cancellable_source_new(cancellable);
        g_cancellableSourceFuncs = source->source_funcs;
        g_source_unref(source);
        g_object_unref(cancellable);
        g_sources = new std::vector<uintptr_t>;
        // Registered after the sanitizer's own exit-time leak check, so run before it.
        std::atexit(leaveOutKeptCancellableSources);
    }
    __sanitizer_install_malloc_and_free_hooks(onMalloc, [](const volatile void*) {});
    __lsan_enable();
}

}  // namespace
