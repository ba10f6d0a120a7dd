// A module WebKit loads into its web processes (it also holds the full-screen
// video bridge, VideoBridge.cpp). WebKit only takes user agents
// that read as HTTP product tokens; WebKitEngine (the other half) hands any
// other agent over inside a comment, " (tdlua <hex of the whole agent>)",
// and this module puts the whole agent back into every request it sends.
#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <string>

#include "platform/gtk/webprocess/VideoBridge.h"

namespace {

constexpr const char* kMarker = " (tdlua ";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The agent carried in value, or "" when value carries none.
std::string carriedAgent(const char* value) {
    const char* start = value ? std::strstr(value, kMarker) : nullptr;
    if (!start) return "";
    start += std::strlen(kMarker);
    const char* end = std::strchr(start, ')');
    if (!end || (end - start) % 2 != 0) return "";
    std::string out;
    for (const char* p = start; p < end; p += 2) {
        int hi = hexValue(p[0]), lo = hexValue(p[1]);
        if (hi < 0 || lo < 0) return "";
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

gboolean sendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (!headers) return FALSE;
    std::string agent = carriedAgent(soup_message_headers_get_one(headers, "User-Agent"));
    if (!agent.empty()) soup_message_headers_replace(headers, "User-Agent", agent.c_str());
    return FALSE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    tdl::videobridge::install(extension);
}
