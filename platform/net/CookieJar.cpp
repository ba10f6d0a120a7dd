/*
 * Keeps every cookie in one libcurl share object, and every attached transfer reads and updates
 * its cookie data under the mutexes in locks_. Cookie-file lines go in through add(), which sets
 * them on a short-lived easy handle bound to the share. They come out through lines(), which asks
 * such a handle for its cookie list and drops expired entries. load() fills the share from file_
 * at construction and on rebind(). save() compares the live set with the one it last saw, to call
 * the change handler, and rewrites the file when the persistent cookies' text differs from what
 * the file holds.
 */
#include "platform/net/CookieJar.h"

#include <curl/curl.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"

namespace tdl {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr const char* kFileHeader =
    "# Netscape HTTP Cookie File\n# Written by TarskDL; edit while it is not running.\n";

// libcurl asks for one lock per kind of shared data; data % 8 picks one of the eight mutexes in
// locks_, which was passed as the share's user data.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[data % 8].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[data % 8].unlock();
}

// A transfer handle on the store, for reading and writing cookies directly.
struct Handle {
    CURL* easy;
    // Bound to the share with the cookie engine on, so CURLOPT_COOKIELIST and CURLINFO_COOKIELIST
    // act on the shared store. If curl_easy_init fails, easy stays null and callers do nothing.
    explicit Handle(void* share) : easy(curl_easy_init()) {
        if (!easy) return;
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    ~Handle() {
        if (easy) curl_easy_cleanup(easy);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

using Cookie = CookieJar::Cookie;

// A session cookie (expires 0) never counts as expired here.
bool expired(const Cookie& c, long long now) {
    return c.expires != 0 && c.expires < now;  // as libcurl counts it
}

bool domainMatches(const Cookie& c, const std::string& host) {
    if (g_ascii_strcasecmp(c.domain.c_str(), host.c_str()) == 0) return true;
    if (!c.subdomains || host.size() <= c.domain.size()) return false;
    size_t dot = host.size() - c.domain.size() - 1;
    return host[dot] == '.' && g_ascii_strcasecmp(host.c_str() + dot + 1, c.domain.c_str()) == 0;
}

// The request path must start with the cookie path and break there at a '/'. "/docs" matches
// "/docs" and "/docs/a" but not "/docsx"; an empty or "/" cookie path matches every path.
bool pathMatches(const std::string& cookiePath, const std::string& path) {
    if (cookiePath.empty() || cookiePath == "/") return true;
    if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

// Secure cookies go over https, and to this machine (as libcurl sends them).
bool secureChannel(const URL& url) {
    const std::string host = url.host();
    return url.scheme() == "https" || host == "localhost" || host == "127.0.0.1" || host == "[::1]" ||
           host == "::1";
}

}  // namespace

std::optional<CookieJar::Cookie> CookieJar::parseLine(std::string_view line) {
    // Lines starting with "#HttpOnly_" are cookies despite their '#'; any other '#' line, and an
    // empty line, is a comment.
    const bool httpOnly = line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix;
    if (httpOnly)
        line.remove_prefix(kHttpOnlyPrefix.size());
    else if (line.empty() || line.front() == '#')
        return std::nullopt;
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    // A line with six tab-separated fields is a cookie with an empty value; any count other than
    // six or seven is rejected.
    if (fields.size() == 6) fields.emplace_back();  // an empty value
    if (fields.size() != 7) return std::nullopt;
    Cookie c;
    c.httpOnly = httpOnly;
    c.domain = std::string(fields[0]);
    if (!c.domain.empty() && c.domain.front() == '.') c.domain.erase(0, 1);
    c.subdomains = g_ascii_strcasecmp(std::string(fields[1]).c_str(), "TRUE") == 0;
    c.path = std::string(fields[2]);
    c.secure = g_ascii_strcasecmp(std::string(fields[3]).c_str(), "TRUE") == 0;
    // A field that is not a number gives expires 0, the same as a session cookie.
    c.expires = g_ascii_strtoll(std::string(fields[4]).c_str(), nullptr, 10);
    c.name = std::string(fields[5]);
    c.value = std::string(fields[6]);
    return c;
}

Singleton<CookieJar>& CookieJar::holder() {
    // Kept for the whole run: transfers on other threads may still use it at exit. Its
    // file is the container's, so whoever changes the container rebinds it.
    static Singleton<CookieJar> s({
        .make = [] { return std::make_shared<CookieJar>(containerFile()); },
        .retire = [](CookieJar& jar) { jar.rebind(containerFile()); },
        .keepInstance = true,
        .resetWithOthers = false,
    });
    return s;
}

CookieJar& CookieJar::shared() {
    return *holder();
}

void CookieJar::resetShared() {
    holder().reset();
}

std::string CookieJar::containerFile() {
    return FileManager::join(FileManager::join(AppContainer::home(), "Library/Cookies"), "cookies.txt");
}

CookieJar::CookieJar(std::string file) : file_(std::move(file)) {
    // The share is set up before load(), which needs it to add cookies; the file lock is held
    // around load() as it is in rebind().
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, locks_);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    share_ = share;
    std::lock_guard lock(fileMutex_);
    load();
}

CookieJar::~CookieJar() {
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void CookieJar::rebind(std::string file) {
    std::lock_guard lock(fileMutex_);
    // Forgets the old cookies and saved_ before loading, so only the new file's text decides what
    // save() later rewrites. seen_ is kept, so the change handler fires only if the cookie set
    // actually differs.
    clear();
    file_ = std::move(file);
    saved_.clear();
    load();
}

void CookieJar::load() {
    if (file_.empty()) return;
    gchar* contents = nullptr;
    gsize length = 0;
    // A missing or unreadable file leaves the store empty and saved_ as it was.
    if (!g_file_get_contents(file_.c_str(), &contents, &length, nullptr)) return;
    std::string text(contents, length);
    g_free(contents);
    const long long now = static_cast<long long>(std::time(nullptr));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto cookie = parseLine(line);
        // Expired lines are not loaded, so the next save leaves them out of the file.
        if (cookie && !expired(*cookie, now)) add(line);
    }
    // Keeps the raw text, so a file last written by save() compares equal and is not rewritten
    // until the cookies change.
    saved_ = text;
}

void CookieJar::attach(void* curlEasy) {
    curl_easy_setopt(static_cast<CURL*>(curlEasy), CURLOPT_SHARE, share_);
    // Turns the cookie engine on for the transfer (reads no file).
    curl_easy_setopt(static_cast<CURL*>(curlEasy), CURLOPT_COOKIEFILE, "");
}

void CookieJar::add(const std::string& line) {
    Handle h(share_);
    if (h.easy) curl_easy_setopt(h.easy, CURLOPT_COOKIELIST, line.c_str());
}

std::vector<std::string> CookieJar::lines() {
    std::vector<std::string> out;
    Handle h(share_);
    if (!h.easy) return out;
    curl_slist* list = nullptr;
    const long long now = static_cast<long long>(std::time(nullptr));
    if (curl_easy_getinfo(h.easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* i = list; i; i = i->next) {
            // libcurl drops an expired cookie only at its next use; it is gone already.
            auto cookie = parseLine(i->data);
            if (cookie && !expired(*cookie, now)) out.emplace_back(i->data);
        }
        curl_slist_free_all(list);
    }
    return out;
}

std::string CookieJar::cookieHeaderFor(const std::string& url) {
    auto parsed = URL::parse(url);
    // Only http and https URLs that have a host get cookies; anything else gives "".
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->host().empty())
        return "";
    const std::string host = parsed->host();
    std::string path = parsed->encodedPath();
    if (path.empty()) path = "/";
    const bool secure = secureChannel(*parsed);
    const long long now = static_cast<long long>(std::time(nullptr));
    std::vector<Cookie> matching;
    for (const std::string& line : lines()) {
        auto c = parseLine(line);
        // Secure cookies are left out unless secureChannel holds for the URL.
        if (!c || expired(*c, now) || (c->secure && !secure)) continue;
        if (domainMatches(*c, host) && pathMatches(c->path, path)) matching.push_back(std::move(*c));
    }
    // Longer paths first, as browsers send them.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
    // The sort is stable, so cookies with paths of equal length keep the store's order. For
    // example, a=1 on "/" and b=2 on "/docs", sent to "/docs/x", give "b=2; a=1".
    std::string header;
    for (const Cookie& c : matching) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

void CookieJar::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex_);
    changeHandler_ = std::move(handler);
}

bool CookieJar::save() {
    std::vector<std::string> all = lines();
    // Sorted so that the same cookies in a different order give the same text and count as
    // unchanged.
    std::sort(all.begin(), all.end());
    std::string everything;
    std::string text = kFileHeader;
    const long long now = static_cast<long long>(std::time(nullptr));
    for (const std::string& line : all) {
        everything += line + "\n";
        auto c = parseLine(line);
        // Session cookies have expires 0, which is below now, so only persistent cookies reach the
        // file, while everything holds all of them for change detection.
        if (c && c->expires >= now) text += line + "\n";
    }

    bool changed = false;
    bool written = true;
    {
        std::lock_guard lock(fileMutex_);
        if (everything != seen_) {
            seen_ = everything;
            changed = true;
        }
        // Skips the write when there is no file, when the file already holds this text, or when
        // there are no cookies and no file was read, so an empty store creates no file.
        if (!file_.empty() && text != saved_ && !(text == kFileHeader && saved_.empty()))
            written = write(text);
    }
    // The handler is copied under its own lock and called after fileMutex_ is released, so it may
    // call back into the store.
    if (changed) {
        std::function<void()> handler;
        {
            std::lock_guard lock(handlerMutex_);
            handler = changeHandler_;
        }
        if (handler) handler();
    }
    return written;
}

bool CookieJar::write(const std::string& text) {
    // Only the last folder is made: a container that is gone stays gone.
    gchar* dir = g_path_get_dirname(file_.c_str());
    std::string folder = dir;
    g_free(dir);
    // The folder is made with mode 0700; a folder that already exists is accepted.
    if (g_mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        logLine("cookies: cannot make %s", folder.c_str());
        return false;
    }
    GError* error = nullptr;
    // G_FILE_SET_CONTENTS_CONSISTENT writes a temporary file and renames it over the old one, so a
    // reader sees either the old file or the new one, whole.
    if (!g_file_set_contents_full(file_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
        logLine("cookies: cannot write %s: %s", file_.c_str(), error ? error->message : "unknown error");
        g_clear_error(&error);
        return false;
    }
    // Set only after a successful write, so a failed write is tried again at the next save().
    saved_ = text;
    return true;
}

void CookieJar::clear() {
    // Given to CURLOPT_COOKIELIST, "ALL" erases every cookie in the store.
    add("ALL");
}

}  // namespace tdl
