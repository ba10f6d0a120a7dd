#include "platform/gtk/WebKitCookieSync.h"

#include <webkit/webkit.h>

#include <cstring>
#include <memory>

#include "platform/net/CookieJar.h"

namespace tdl {

namespace {

// Tabs and line ends would break a cookie-file line apart.
bool fitsALine(const char* text) {
    return text && std::strpbrk(text, "\t\r\n") == nullptr;
}

std::map<WebKitCookieManager*, std::unique_ptr<WebKitCookieSync>>& followed() {
    // Never destroyed: WebKit's session, whose signals reach these, lives as long.
    static auto* all = new std::map<WebKitCookieManager*, std::unique_ptr<WebKitCookieSync>>();
    return *all;
}

// line with its expiry (the fifth field) replaced; "" when it has no such field.
std::string withExpiry(const std::string& line, long long expires) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        start = line.find('\t', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    size_t end = line.find('\t', start);
    if (end == std::string::npos) return "";
    return line.substr(0, start) + std::to_string(expires) + line.substr(end);
}

}  // namespace

void WebKitCookieSync::follow(WebKitCookieManager* manager) {
    if (!manager || followed().count(manager)) return;
    auto* sync = new WebKitCookieSync(manager);
    followed()[manager].reset(sync);
    g_signal_connect(manager, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer self) {
                         static_cast<WebKitCookieSync*>(self)->fetch();
                     }),
                     sync);
    sync->fetch();
}

WebKitCookieSync::WebKitCookieSync(WebKitCookieManager* manager) : manager_(manager) {}

std::string WebKitCookieSync::cookieFileLine(SoupCookie* cookie) {
    const char* domain = soup_cookie_get_domain(cookie);
    const char* path = soup_cookie_get_path(cookie);
    const char* name = soup_cookie_get_name(cookie);
    const char* value = soup_cookie_get_value(cookie);
    if (!path || !*path) path = "/";
    if (!domain || !*domain || !fitsALine(domain) || !fitsALine(path) || !fitsALine(name) ||
        !fitsALine(value))
        return "";
    GDateTime* at = soup_cookie_get_expires(cookie);
    const long long expires = at ? g_date_time_to_unix(at) : 0;
    // A domain cookie (".example.com") also goes to the domain's hosts; a host cookie only to its host.
    std::string line = soup_cookie_get_http_only(cookie) ? "#HttpOnly_" : "";
    line += std::string(domain) + "\t" + (domain[0] == '.' ? "TRUE" : "FALSE") + "\t" + path + "\t" +
            (soup_cookie_get_secure(cookie) ? "TRUE" : "FALSE") + "\t" + std::to_string(expires) + "\t" +
            name + "\t" + value;
    return line;
}

void WebKitCookieSync::fetch() {
    if (fetching_) {
        // The answer on its way may predate this change: ask once more after it.
        changedWhileFetching_ = true;
        return;
    }
    fetching_ = true;
    webkit_cookie_manager_get_all_cookies(
        manager_, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<WebKitCookieSync*>(data);
            GError* error = nullptr;
            GList* cookies =
                webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            self->fetching_ = false;
            if (error) {
                g_error_free(error);
            } else {
                std::map<std::string, std::string> now;
                for (GList* l = cookies; l; l = l->next) {
                    auto* cookie = static_cast<SoupCookie*>(l->data);
                    std::string line = cookieFileLine(cookie);
                    if (line.empty()) continue;
                    now[std::string(soup_cookie_get_domain(cookie)) + "\t" + soup_cookie_get_path(cookie) +
                        "\t" + soup_cookie_get_name(cookie)] = std::move(line);
                }
                self->copy(now);
            }
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            if (self->changedWhileFetching_) {
                self->changedWhileFetching_ = false;
                self->fetch();
            }
        },
        this);
}

void WebKitCookieSync::copy(const std::map<std::string, std::string>& now) {
    CookieJar& jar = CookieJar::shared();
    bool changed = false;
    // Gone from WebKit: an expired line removes the store's copy.
    for (const auto& [key, line] : copied_) {
        if (now.count(key)) continue;
        std::string removal = withExpiry(line, 1);
        if (removal.empty()) continue;
        jar.add(removal);
        changed = true;
    }
    // Only what changed is handed over: a cookie the HTTP client received
    // since is not overwritten with WebKit's older one.
    for (const auto& [key, line] : now) {
        auto old = copied_.find(key);
        if (old != copied_.end() && old->second == line) continue;
        jar.add(line);
        changed = true;
    }
    copied_ = now;
    if (changed) jar.save();
}

}  // namespace tdl
