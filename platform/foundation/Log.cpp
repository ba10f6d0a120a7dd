#include "platform/foundation/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tdl {
void logLine(const char* fmt, ...) {
    static std::mutex m;
    va_list ap;
    va_start(ap, fmt);
    char buf[2048];
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(m);
    std::fprintf(stderr, "TarskDL: %s\n", buf);
}
}  // namespace tdl
