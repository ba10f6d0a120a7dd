#pragma once
// The page an engine shows in place of one that could not be loaded: why,
// and which address. Both engines show it, unless the failure is one the
// user caused or expects (a stopped load, a response handed elsewhere) or
// the engine's client started another load while hearing of the failure.
#include <string>

#include "platform/web/WebError.h"

namespace tdl::WebErrorPage {

// Whether a failed main-frame load is shown as a page: not for a cancelled
// load, a response the client chose not to show or a form that was not sent.
bool isShownFor(const WebError& error);

// A short HTML document with the reason and the address, both escaped.
std::string html(const WebError& error, const std::string& address);

}  // namespace tdl::WebErrorPage
