#pragma once
// The web engine without a screen: fetches documents over HTTP (on worker
// threads, results back on the main loop), keeps a back-forward list, asks
// the navigation and response policies, reports start, finish and failure,
// and runs scripts against the loaded document (PageScriptContext). Each
// response is decided when its headers arrive; redirects are navigations
// decided like any other. Pages'
// own scripts and subresources (frames, images, style sheets) are not loaded.
// Tests drive it like a user: simulateLinkClick, submitForm.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/WebEngine.h"

namespace tdl {

class PageDocument;
class PageScriptContext;
struct FetchResult;

class HeadlessWebEngine : public WebEngine {
  public:
    static constexpr const char* kDefaultUserAgent =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Mobile "
        "Safari/605.1.15";
    // Seconds a document fetch may take.
    static constexpr double kFetchTimeout = 60;

    HeadlessWebEngine();
    ~HeadlessWebEngine() override;

    void loadRequest(const WebRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    void stopLoading() override;
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < static_cast<int>(history_.size()); }
    bool isLoading() const override { return pending_.has_value(); }
    std::optional<WebRequest> currentRequest() const override;
    std::string evaluateScript(const std::string& script) override;
    void setCustomUserAgent(const std::string& agent) override { customAgent_ = agent; }
    std::string userAgent() const override { return customAgent_.empty() ? kDefaultUserAgent : customAgent_; }
    std::string defaultUserAgent() const override { return kDefaultUserAgent; }

    // A user's tap on a link of the page shown; href resolves against it.
    void simulateLinkClick(const std::string& href);
    // A user's submission of a form: method "GET" puts the fields in the
    // query, "POST" sends them form-encoded; action resolves against the page.
    void submitForm(const std::string& action, const std::string& method,
                    const std::vector<std::pair<std::string, std::string>>& fields);

    // A page script asking for full screen on the page's first <video>: its
    // src (made absolute) becomes the current source, playing at rate 1.
    // False when the page has no <video>.
    bool requestVideoFullScreen();
    // The element's state as the page holds it; the commands of the video bridge change it.
    const std::optional<WebVideoState>& fullScreenVideo() const { return video_; }
    // The page's element plays on by `seconds` (time does not pass by itself here).
    void advanceVideo(double seconds);
    void videoSetRate(double rate) override;
    void videoSetCurrentTime(double seconds) override;
    void videoTogglePlay() override;
    void videoExitFullScreen() override;

    // The back-forward list (addresses) and the position in it.
    std::vector<std::string> historyURLs() const;
    int historyIndex() const { return index_; }
    // The source of the document shown ("" before the first load).
    std::string documentSource() const;

  private:
    enum class HistoryMove { Push, Replace, Jump };
    struct HistoryItem {
        WebRequest request;
        std::optional<std::string> html;  // for pages given as text
    };
    struct Navigation {
        uint64_t id = 0;
        WebRequest request;
        NavigationType type = NavigationType::Other;
        HistoryMove move = HistoryMove::Push;
        int target = 0;                   // history index for Jump
        std::optional<std::string> html;  // given text instead of a fetch
        int redirects = 0;
    };
    struct Fetch;

    void navigate(Navigation nav);
    void startFetch(const Navigation& nav);
    void deliverLater(uint64_t id, FetchResult result);
    void fetchFinished(uint64_t id, FetchResult result);
    void headersArrived(uint64_t id, const FetchResult& headers);
    void redirect(uint64_t id, const FetchResult& result);
    void decided(uint64_t id, bool use, std::string mimeType, std::string text, std::string finalURL);
    void fail(uint64_t id, const WebError& error);
    void commit(const Navigation& nav, std::string html, std::string url);
    void cancelFetches();
    void reapFetch(uint64_t id);
    std::optional<std::string> resolve(const std::string& href) const;

    void reportVideo();
    std::string customAgent_;
    std::optional<WebVideoState> video_;
    std::vector<HistoryItem> history_;
    int index_ = -1;
    std::optional<WebRequest> committed_;
    std::optional<Navigation> pending_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, std::shared_ptr<Fetch>> fetches_;
    // Declared after the document, so destroyed before it: it refers to it.
    std::unique_ptr<PageDocument> document_;
    std::unique_ptr<PageScriptContext> script_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tdl
