// Linked into every sanitized executable (the tests and the program).
//
// System libraries allocate while they initialise, before main, and some of
// that is dropped later by design: GLib's first quark table is replaced, and
// never freed, once a process holds more than 2048 quarks (GTK and GStreamer
// together get there). Leak checking therefore starts once every library the
// executable was linked with has initialised: an executable's
// pre-initialisers run before any library's initialisers, its constructors
// after all of them. Everything our own code allocates, its static objects
// included, is checked.
#include <sanitizer/lsan_interface.h>

namespace {

void beforeLibrariesInitialise(int, char**, char**) {
    __lsan_disable();
}

__attribute__((section(".preinit_array"),
               used)) void (*const g_beforeLibraries)(int, char**, char**) = beforeLibrariesInitialise;

// The first priority open to programs: before our own static objects are made.
__attribute__((constructor(101))) void afterLibrariesInitialised() {
    __lsan_enable();
}

}  // namespace
