#include "platform/gtk/WebKitCookieSync.h"

#include <webkit/webkit.h>

#include <cstring>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieJar.h"

namespace tdl {

namespace {

// Tabs and line ends would break a cookie-file line apart.
bool fitsALine(const char* text) {
    return text && std::strpbrk(text, "\t\r\n") == nullptr;
}

// The one sync of the process (never destroyed: WebKit's session, whose
// signals reach it, lives as long).
WebKitCookieSync*& current() {
    static WebKitCookieSync* sync = nullptr;
    return sync;
}

// What makes two cookies the same cookie: domain (a leading dot for a domain
// cookie), path and name.
std::string keyOf(const CookieJar::Cookie& c) {
    return (c.subdomains ? "." : "") + c.domain + "\t" + c.path + "\t" + c.name;
}

std::string keyOf(const std::string& line) {
    auto c = CookieJar::parseLine(line);
    return c ? keyOf(*c) : "";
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

struct SoupCookieDeleter {
    void operator()(SoupCookie* c) const { soup_cookie_free(c); }
};
using SoupCookiePtr = std::unique_ptr<SoupCookie, SoupCookieDeleter>;

SoupCookiePtr soupCookieOf(const std::string& line) {
    auto c = CookieJar::parseLine(line);
    if (!c || c->name.empty() || c->domain.empty()) return nullptr;
    const std::string domain = (c->subdomains ? "." : "") + c->domain;
    SoupCookiePtr cookie(soup_cookie_new(c->name.c_str(), c->value.c_str(), domain.c_str(),
                                         c->path.empty() ? "/" : c->path.c_str(), -1));
    if (!cookie) return nullptr;
    if (c->expires) {
        GDateTime* at = g_date_time_new_from_unix_utc(c->expires);
        soup_cookie_set_expires(cookie.get(), at);
        g_date_time_unref(at);
    }
    soup_cookie_set_secure(cookie.get(), c->secure);
    soup_cookie_set_http_only(cookie.get(), c->httpOnly);
    return cookie;
}

}  // namespace

void WebKitCookieSync::follow(WebKitCookieManager* manager) {
    if (!manager || current()) return;
    auto* sync = new WebKitCookieSync(manager);
    current() = sync;
    g_signal_connect(manager, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer self) {
                         static_cast<WebKitCookieSync*>(self)->fetch();
                     }),
                     sync);
    // The store tells of its changes from the thread that made them.
    CookieJar::shared().setChangeHandler([] { dispatchMain([] { current()->copyFromStore(); }); });
    sync->fetch();
    // Cookies the store kept from earlier runs (a download's) go to WebKit too.
    sync->copyFromStore();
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
                    std::string line = cookieFileLine(static_cast<SoupCookie*>(l->data));
                    std::string key = keyOf(line);
                    if (!key.empty()) now[key] = std::move(line);
                }
                self->copyToStore(now);
            }
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            if (self->changedWhileFetching_) {
                self->changedWhileFetching_ = false;
                self->fetch();
            }
        },
        this);
}

void WebKitCookieSync::copyToStore(const std::map<std::string, std::string>& now) {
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

void WebKitCookieSync::copyFromStore() {
    std::map<std::string, std::string> now;
    for (std::string& line : CookieJar::shared().lines()) {
        std::string key = keyOf(line);
        if (!key.empty()) now[key] = std::move(line);
    }
    for (const auto& [key, line] : now) {
        auto seen = storeSeen_.find(key);
        if (seen != storeSeen_.end() && seen->second == line) continue;  // not changed in the store
        auto known = copied_.find(key);
        if (known != copied_.end() && known->second == line) continue;  // WebKit's own
        if (SoupCookiePtr cookie = soupCookieOf(line))
            webkit_cookie_manager_add_cookie(manager_, cookie.get(), nullptr, nullptr, nullptr);
    }
    for (const auto& [key, line] : storeSeen_) {
        if (now.count(key)) continue;
        auto known = copied_.find(key);
        if (known == copied_.end()) continue;  // WebKit does not have it
        if (SoupCookiePtr cookie = soupCookieOf(known->second))
            webkit_cookie_manager_delete_cookie(manager_, cookie.get(), nullptr, nullptr, nullptr);
    }
    storeSeen_ = std::move(now);
}

}  // namespace tdl
