#pragma once
// Keeps the web view's cookies and the HTTP client's store (CookieJar) one:
// WebKit's cookies go to the store when WebKit's session starts and each
// time WebKit's cookie manager reports a change, so that downloads, rule
// fetches and the player carry the page's session; cookies the HTTP client
// receives (a download's server, a rule's sign-in) go to WebKit when a
// transfer ends, so that the pages see them. A cookie dropped on one side is
// dropped on the other. WebKit keeps its own cookies in the container's
// Library/WebKit/cookies.sqlite (WebKitEngine sets that up).
#include <map>
#include <string>

typedef struct _WebKitCookieManager WebKitCookieManager;
typedef struct _SoupCookie SoupCookie;

namespace tdl {

class WebKitCookieSync {
  public:
    // Starts following manager's cookies and the shared store for the rest of
    // the process (main thread; the first manager only, later calls do nothing).
    static void follow(WebKitCookieManager* manager);

    // cookie as a line of a cookie file; "" for a cookie no such line can hold.
    static std::string cookieFileLine(SoupCookie* cookie);

  private:
    explicit WebKitCookieSync(WebKitCookieManager* manager);
    void fetch();
    // WebKit's cookies now, by domain, path and name: what changed goes to the store.
    void copyToStore(const std::map<std::string, std::string>& now);
    // The store's cookies now: what changed there, and not from WebKit, goes to WebKit.
    void copyFromStore();

    WebKitCookieManager* manager_;  // not owned (WebKit's session lives as long as the process)
    // WebKit's cookies, as last handed to the store: their lines by key.
    std::map<std::string, std::string> copied_;
    // The store's cookies, as last looked at: their lines by key.
    std::map<std::string, std::string> storeSeen_;
    bool fetching_ = false;
    bool changedWhileFetching_ = false;
};

}  // namespace tdl
