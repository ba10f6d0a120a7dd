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
#include <dlfcn.h>
#include <execinfo.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstring>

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

void onMalloc(const volatile void* block, size_t size) {
    // The first table, one step long, is made before leak checking starts.
    if (!block || size < 2 * kQuarkTableStep || size % kQuarkTableStep != 0) return;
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
    __sanitizer_install_malloc_and_free_hooks(onMalloc, [](const volatile void*) {});
    __lsan_enable();
}

}  // namespace
