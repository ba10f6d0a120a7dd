#pragma once
// The program's half of the full-screen video bridge of a WebKit view: the
// page's <video> going full screen, its reported state (rate, time, source)
// and its leaving are handed to the engine's client; commands go to the
// element through the web-process module (platform/gtk/webprocess/VideoBridge).
// WebKit is kept from making the whole window full screen, and the video is
// taken out of DOM full screen at once (WebKit would draw its own control bar
// over it): the element fills the web view by its own style, and the web
// view's owner lays that out over the window.
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tdl {

class WebEngine;
struct WebVideoState;

class WebKitVideoBridge {
  public:
    // view and engine are not owned and outlive the bridge.
    WebKitVideoBridge(WebKitWebView* view, WebEngine& engine);
    ~WebKitVideoBridge();
    WebKitVideoBridge(const WebKitVideoBridge&) = delete;
    WebKitVideoBridge& operator=(const WebKitVideoBridge&) = delete;

    // A <video> is full screen and was reported to the client.
    bool isShowingVideo() const { return showingVideo_; }

    void setRate(double rate);
    void setCurrentTime(double seconds);
    void togglePlay();
    void exitFullScreen();

  private:
    struct Signals;
    void report(const std::string& kind, const WebVideoState& state);
    void send(const char* command, double value);
    void reportExit();
    WebKitWebView* view_;
    WebEngine& engine_;
    bool showingVideo_ = false;
};

}  // namespace tdl
