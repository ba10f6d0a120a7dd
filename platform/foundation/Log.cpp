#include "platform/foundation/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tdl {

namespace {
void write(const char* prefix, const char* fmt, va_list ap) {
    static std::mutex m;
    char buf[2048];
    vsnprintf(buf, sizeof buf, fmt, ap);
    std::lock_guard<std::mutex> lock(m);
    std::fprintf(stderr, "TarskDL: %s%s\n", prefix, buf);
}
}  // namespace

void logLine(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    write("", fmt, ap);
    va_end(ap);
}

bool isDebugLogging() {
    const char* value = std::getenv("TARSKDL_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
}

void logDebug(const char* fmt, ...) {
    if (!isDebugLogging()) return;
    va_list ap;
    va_start(ap, fmt);
    write("debug: ", fmt, ap);
    va_end(ap);
}

std::string escapedForLog(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

}  // namespace tdl
