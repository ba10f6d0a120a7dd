#pragma once
// System log: free-form formatted lines to standard error, no levels.
#include <cstdarg>

namespace tdl {
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}
