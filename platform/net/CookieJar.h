#pragma once
// The program's one cookie store for HTTP: every transfer of the HTTP client
// (synchronous fetches, downloads, probes) reads and stores its cookies here,
// so a page's session goes along with the fetches and downloads made for it.
// The web engine on screen copies its own cookies in (platform/gtk). Cookies
// that outlive the program are kept in the container's Library/Cookies/cookies.txt
// (a Netscape cookie file, mode 0600); session cookies end with the program.
// Cookie values are secrets: nothing here logs them.
#include <mutex>
#include <string>
#include <vector>

namespace tdl {

class CookieJar {
  public:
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
    // Writes the persistent cookies to the file when they changed since the
    // last write (any thread). False when writing failed.
    bool save();
    // Forgets every cookie (the file is left as it is until the next save).
    void clear();

  private:
    void load();
    void rebind(std::string file);

    void* share_ = nullptr;
    // One lock per kind of data libcurl shares (curl_lock_data).
    std::mutex locks_[8];
    std::mutex fileMutex_;
    std::string file_;
    // What the file holds, as last read or written.
    std::string saved_;
};

}  // namespace tdl
