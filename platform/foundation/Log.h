#pragma once
// System log: formatted lines to standard error. logLine always writes; logDebug
// writes only while debugging is switched on by the environment (TARSKDL_DEBUG set
// to anything but empty or "0"), for tracing what runs without a debugger.
#include <cstdarg>
#include <string>
#include <string_view>

namespace tdl {
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Whether logDebug writes; read from the environment at each call.
bool isDebugLogging();

// Text from outside (names sent by a peer, paths of a request) as it may go into
// a log line: control characters and the backslash written as escapes ("\n",
// "\x1b", "\\"), so that no peer can start a line of its own or drive a terminal.
std::string escapedForLog(std::string_view text);
}  // namespace tdl
