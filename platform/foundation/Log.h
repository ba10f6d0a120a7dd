#pragma once
// System log: free-form formatted lines to standard error, no levels.
#include <cstdarg>
#include <string>
#include <string_view>

namespace tdl {
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text from outside (names sent by a peer, paths of a request) as it may go into
// a log line: control characters and the backslash written as escapes ("\n",
// "\x1b", "\\"), so that no peer can start a line of its own or drive a terminal.
std::string escapedForLog(std::string_view text);
}  // namespace tdl
