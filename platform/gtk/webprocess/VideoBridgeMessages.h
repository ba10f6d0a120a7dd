#pragma once
// The messages between WebKitVideoBridge (in the program) and the video
// bridge of the web-process module: what a page's full-screen <video> reports
// and the commands it is sent.

namespace tdl::videobridge {

// Page to program: kind ("enter", "state", "exit"), playbackRate, currentTime
// (s), duration (s, 0 when unknown), paused, currentSrc.
inline constexpr const char* kReportMessage = "tdl-video";
inline constexpr const char* kReportFormat = "(sdddbs)";

// Program to page: command ("rate", "time", "toggle", "exit") and its number.
inline constexpr const char* kCommandMessage = "tdl-video-command";
inline constexpr const char* kCommandFormat = "(sd)";

}  // namespace tdl::videobridge
