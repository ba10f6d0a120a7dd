/*
 * Decides which failed loads get an error page, and builds that page as a fixed HTML document with
 * the reason and the address inserted after UTF-8 repair and HTML escaping.
 */
#include "platform/web/WebErrorPage.h"

#include "platform/foundation/Text.h"

namespace tdl::WebErrorPage {

bool isShownFor(const WebError& error) {
    // A form the engine could not send leaves the page it was on, as nothing was loaded.
    if (error.domain == WebError::kNetworkDomain)
        return error.code != WebError::kCancelled && error.code != WebError::kUnsupportedRequestBody;
    // In the WebKit domain only an interrupted frame load is skipped; an error of any other domain
    // always gets a page.
    if (error.domain == WebError::kWebKitDomain) return error.code != WebError::kFrameLoadInterrupted;
    return true;
}

std::string html(const WebError& error, const std::string& address) {
    // An empty description still yields a reason line.
    const std::string reason = error.description.empty() ? "The load failed." : error.description;
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\">"
           "<title>Page not loaded</title>"
           "<style>body{font-family:sans-serif;margin:1.5em;color:#333;word-wrap:break-word}"
           "h1{font-size:1.2em}</style></head><body>"
           "<h1>This page could not be loaded</h1>"
           "<p id=\"reason\">" +
           escapeHTML(validUTF8(reason)) + "</p><p id=\"address\">" + escapeHTML(validUTF8(address)) +
           "</p></body></html>";
}

}  // namespace tdl::WebErrorPage
