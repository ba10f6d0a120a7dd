/*
 * Builds each log line from a program-name prefix, an optional tag and a printf-style message, and
 * hands it to standard error in one write; logDebug adds the "debug: " tag only while
 * isDebugLogging, re-read per call, allows.
 */
#include "platform/foundation/Log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tdl {

namespace {
// One line, one write(2): the kernel keeps each write whole among the program's
// threads, so the server's threads never wait on each other to log a request.
void write(const char* prefix, const char* fmt, va_list ap) {
    static constexpr char kProgram[] = "TarskDL: ";
    char stackBuffer[2048];
    std::string heapBuffer;
    char* line = stackBuffer;
    // With the "debug: " tag, start is 9 + 7 = 16; a prefix over 256 bytes drops the line.
    size_t start = sizeof kProgram - 1 + std::strlen(prefix);
    if (start > 256) return;
    std::memcpy(line, kProgram, sizeof kProgram - 1);
    std::memcpy(line + sizeof kProgram - 1, prefix, start - (sizeof kProgram - 1));
    va_list again;
    va_copy(again, ap);
    int length = std::vsnprintf(line + start, sizeof stackBuffer - start, fmt, ap);
    if (length < 0) length = 0;
    // vsnprintf returns the full length even when truncated, and +1 keeps room for the newline, so
    // with start 16 a 2031-byte message moves to a heap buffer sized for newline and NUL,
    // formatted again from the copy.
    if (start + size_t(length) + 1 >= sizeof stackBuffer) {
        heapBuffer.resize(start + size_t(length) + 2);
        std::memcpy(heapBuffer.data(), line, start);
        line = heapBuffer.data();
        std::vsnprintf(line + start, size_t(length) + 1, fmt, again);
    }
    va_end(again);
    size_t total = start + size_t(length);
    // The newline replaces the NUL; write takes the length, so no terminator is needed.
    line[total++] = '\n';
    const char* next = line;
    while (total > 0) {
        ssize_t written = ::write(STDERR_FILENO, next, total);
        // Partial writes resume; EINTR retries, and any other failure drops the rest.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        next += written;
        total -= size_t(written);
    }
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
                // ESC (0x1b) gives "\x1b"; bytes from 0x80 up pass unchanged, keeping UTF-8
                // intact.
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
