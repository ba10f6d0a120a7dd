#pragma once
// Hands the web view's cookies to the HTTP client's store (CookieJar), so
// that downloads, rule fetches and the player carry the page's session:
// every cookie when WebKit's session starts, then whatever changed each time
// WebKit's cookie manager reports a change (a cookie WebKit dropped is
// dropped from the store too). WebKit keeps its own cookies in the
// container's Library/WebKit/cookies.sqlite (WebKitEngine sets that up).
#include <map>
#include <string>

typedef struct _WebKitCookieManager WebKitCookieManager;
typedef struct _SoupCookie SoupCookie;

namespace tdl {

class WebKitCookieSync {
  public:
    // Starts following manager's cookies for the rest of the process (main
    // thread; once per manager, later calls do nothing).
    static void follow(WebKitCookieManager* manager);

    // cookie as a line of a cookie file; "" for a cookie no such line can hold.
    static std::string cookieFileLine(SoupCookie* cookie);

  private:
    explicit WebKitCookieSync(WebKitCookieManager* manager);
    void fetch();
    void copy(const std::map<std::string, std::string>& now);

    WebKitCookieManager* manager_;  // not owned (WebKit's session lives as long as the process)
    // The cookies last handed over, by domain, path and name: their lines.
    std::map<std::string, std::string> copied_;
    bool fetching_ = false;
    bool changedWhileFetching_ = false;
};

}  // namespace tdl
