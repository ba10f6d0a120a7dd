#pragma once
// A page's <video> playing full screen: the web view is shown over the whole
// window (on black) with an overlay of controls above it (play/pause in a
// transport bar, Done), and is put back where it was when the video leaves
// full screen. Nothing else is shown meanwhile: the views it covers (the
// window's others, and those laid over the page) are hidden until it leaves. Entering and leaving, and
// showing and hiding the overlay, are animation blocks with this controller as delegate, named by the
// constants below, so that code decorating the overlay can follow them.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"
#include "platform/web/WebVideoPlayer.h"

namespace tdl {

class Timer;
class WebView;

class WebVideoFullScreenController : public Responder,
                                     public std::enable_shared_from_this<WebVideoFullScreenController> {
  public:
    static constexpr const char* ClassNameEnding = "VideoFullScreenController";
    static constexpr const char* EnterFullScreenAnimationName = "WebVideoEnterFullScreen";
    static constexpr const char* ExitFullScreenAnimationName = "WebVideoExitFullScreen";
    static constexpr const char* OverlayShowAnimationName = "WebVideoOverlayShow";
    static constexpr const char* OverlayHideAnimationName = "WebVideoOverlayHide";
    static constexpr double kIdleSeconds = 5;

    WebVideoFullScreenController(std::weak_ptr<WebView> webView, std::shared_ptr<WebVideoPlayer> player);
    ~WebVideoFullScreenController() override;
    const char* className() const override { return "WebVideoFullScreenController"; }

    const std::shared_ptr<WebVideoPlayer>& player() const { return player_; }
    // The controls over the video; nullptr outside full screen.
    std::shared_ptr<View> overlayView() const { return overlay_; }
    // The full-window view holding the web view and the overlay while in full screen.
    std::shared_ptr<View> fullScreenView() const { return host_; }
    bool isFullScreen() const { return host_ != nullptr; }

    void enter();
    void exit();
    void showOverlayAnimated();
    void hideOverlayAnimated();
    // Keeps the overlay up until the next touch-free stretch begins.
    void cancelOverlayIdleTimer();

  private:
    void tick();
    std::weak_ptr<WebView> webView_;
    std::shared_ptr<WebVideoPlayer> player_;
    std::shared_ptr<View> host_, overlay_;
    std::shared_ptr<Button> playPause_;
    std::shared_ptr<Timer> ticker_;
    std::optional<double> visibleSince_;
    // Where the web view was.
    std::weak_ptr<View> oldSuperview_;
    size_t oldIndex_ = 0;
    Rect oldFrame_;
    unsigned oldMask_ = 0;
    // What the player hid because it lies under it (the window's other
    // views, the views laid over the page), shown again at exit.
    std::vector<std::weak_ptr<View>> covered_;
};

}  // namespace tdl
