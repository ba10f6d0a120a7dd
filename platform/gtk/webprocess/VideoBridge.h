#pragma once
// The web-process half of the full-screen video bridge: in every frame of
// every page, a script in a world of its own (pages cannot see or call it)
// follows the <video> that goes full screen, reports its state to the
// program and carries out the program's commands on it.
#include <webkit/webkit-web-process-extension.h>

namespace tdl::videobridge {

void install(WebKitWebProcessExtension* extension);

}  // namespace tdl::videobridge
