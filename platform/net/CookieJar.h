#pragma once
// The program's one cookie store for HTTP: every transfer of the HTTP client
// (synchronous fetches, downloads, probes) reads and stores its cookies here,
// so a page's session goes along with the fetches and downloads made for it.
// The web engine on screen copies its own cookies in (platform/gtk). Cookies
// that outlive the program are kept in the container's Library/Cookies/cookies.txt
// (a Netscape cookie file, mode 0600); session cookies end with the program.
// Cookie values are secrets: nothing here logs them.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Singleton.h"

namespace tdl {

class CookieJar {
  public:
    // One line of a cookie file, taken apart.
    struct Cookie {
        std::string domain;  // without a leading dot
        bool subdomains = false;
        std::string path;
        bool secure = false;
        bool httpOnly = false;
        long long expires = 0;  // seconds since 1970; 0 for a session cookie
        std::string name;
        std::string value;
    };
    // nullopt for a comment or a line that is not a cookie.
    static std::optional<Cookie> parseLine(std::string_view line);

    // The process's store, bound to the container at first use (main thread).
    static CookieJar& shared();
    // Tests: forgets every cookie of the shared store and binds it to the
    // current container, loading that container's cookie file.
    static void resetShared();
    // The cookie file of the current container.
    static std::string containerFile();

    // file: where persistent cookies are kept ("" keeps them in memory only); loaded now.
    explicit CookieJar(std::string file = "");
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Makes a libcurl transfer use the store (any thread; before the transfer starts).
    void attach(void* curlEasy);
    // Adds or replaces a cookie given as a line of a cookie file (domain,
    // subdomains, path, secure, expiry, name, value, tab-separated; "#HttpOnly_"
    // before the domain for an HTTP-only cookie) or as a "Set-Cookie:" header
    // line. A line whose expiry has passed removes the cookie it names.
    void add(const std::string& line);
    // Every live cookie, as cookie-file lines.
    std::vector<std::string> lines();
    // The "Cookie" header value a request to url would carry ("" for none):
    // for players and other clients that send their own requests.
    std::string cookieHeaderFor(const std::string& url);
    // Called when save() finds the cookies changed since its last look (on
    // save()'s thread, after it let go of the store): the web engine follows
    // the store with it. Set it on the main thread.
    void setChangeHandler(std::function<void()> handler);
    // Writes the persistent cookies to the file when they changed since the
    // last write, and tells the change handler of any change (any thread;
    // every transfer calls it at its end). False when writing failed.
    bool save();
    // Forgets every cookie (the file is left as it is until the next save).
    void clear();

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<CookieJar>& holder();
    void load();
    void rebind(std::string file);
    // Writes text to the file (fileMutex_ held).
    bool write(const std::string& text);

    void* share_ = nullptr;
    // One lock per kind of data libcurl shares (curl_lock_data).
    std::mutex locks_[8];
    std::mutex fileMutex_;
    std::string file_;
    // What the file holds, as last read or written.
    std::string saved_;
    // Every cookie, as save() last saw them.
    std::string seen_;
    std::mutex handlerMutex_;
    std::function<void()> changeHandler_;
};

}  // namespace tdl
