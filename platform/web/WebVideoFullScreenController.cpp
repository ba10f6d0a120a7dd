/*
 * Builds and tears down the full-screen presentation of a page's video. enter() moves the web view
 * into a black full-window host view, lays an overlay with Done and play/pause over it, hides the
 * other views and starts a half-second timer; tick() refreshes the play/pause image and fades the
 * overlay out after kIdleSeconds without touches; exit() puts the web view back with its old
 * place, frame and mask and shows the hidden views again. Callbacks hold the controller weakly,
 * and enter() and exit() need it to be owned by a shared_ptr, since they use weak_from_this and
 * shared_from_this.
 */
#include "platform/web/WebVideoFullScreenController.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {

double nowSeconds() {
    // Monotonic microseconds as seconds, so idle timing does not move with wall-clock changes.
    return double(g_get_monotonic_time()) / 1e6;
}

// Depth-first over the subtree: true while any control in it is tracking a touch, which keeps the
// overlay up during a press.
bool anyControlTracking(const View& view) {
    if (auto* control = dynamic_cast<const Control*>(&view); control && control->isTracking()) return true;
    for (auto& sub : view.subviews())
        if (anyControlTracking(*sub)) return true;
    return false;
}

// The controls layer: a touch inside it restarts the time until it hides.
class WebVideoFullScreenOverlay : public View {
  public:
    using View::View;
    const char* className() const override { return "WebVideoFullScreenOverlay"; }
    std::function<void()> onTouch;
    void touchBeganInSubtree(View& touched) override {
        if (onTouch) onTouch();
        View::touchBeganInSubtree(touched);
    }
};

class WebVideoTransportControls : public View {
  public:
    using View::View;
    const char* className() const override { return "WebVideoTransportControls"; }
};

class WebVideoTransportButton : public Button {
  public:
    using Button::Button;
    const char* className() const override { return "WebVideoTransportButton"; }
};

constexpr double kBarHeight = 60;
constexpr double kButtonSize = 44;

}  // namespace

WebVideoFullScreenController::WebVideoFullScreenController(std::weak_ptr<WebView> webView,
                                                           std::shared_ptr<WebVideoPlayer> player)
    : webView_(std::move(webView)), player_(std::move(player)) {}

WebVideoFullScreenController::~WebVideoFullScreenController() {
    if (ticker_) ticker_->invalidate();
}

void WebVideoFullScreenController::enter() {
    auto webView = webView_.lock();
    // Does nothing when already in full screen (host_ set), when the web view is gone or when it
    // is in no window.
    if (!webView || host_) return;
    Window* window = webView->window();
    if (!window) return;
    std::weak_ptr<WebVideoFullScreenController> weak = weak_from_this();

    Rect screen = window->bounds();
    host_ = std::make_shared<View>(screen);
    host_->setBackgroundColor(Color::black());
    host_->setAutoresizingMask(Autoresizing::FlexibleSize);

    // The web view moves over the whole window and comes back at exit.
    if (auto super = webView->superview()) {
        oldSuperview_ = super;
        auto& subs = super->subviews();
        // If the web view is not among the siblings, find gives end and the index equals the
        // sibling count, which exit clamps.
        oldIndex_ = size_t(std::find(subs.begin(), subs.end(), webView) - subs.begin());
    }
    oldFrame_ = webView->frame();
    oldMask_ = webView->autoresizingMask();
    webView->setFrame(host_->bounds());
    webView->setAutoresizingMask(Autoresizing::FlexibleSize);
    host_->addSubview(webView);

    auto overlay = std::make_shared<WebVideoFullScreenOverlay>(host_->bounds());
    overlay->setAutoresizingMask(Autoresizing::FlexibleSize);
    overlay->onTouch = [weak] {
        if (auto self = weak.lock()) self->visibleSince_ = nowSeconds();
    };
    overlay_ = overlay;
    double w = screen.width(), h = screen.height();

    auto top = std::make_shared<View>(Rect(0, 0, w, 44));
    top->setBackgroundColor(Color::whiteLevel(0.0, 0.6));
    top->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    auto done = std::make_shared<Button>(Rect(5, 7, 56, 30), ButtonType::RoundedRect);
    done->setTitle("Done");
    done->addTarget(
        this,
        [weak] {
            if (auto self = weak.lock()) self->player_->endPlayback();
        },
        ControlEvent::TouchUpInside);
    top->addSubview(done);
    overlay_->addSubview(top);

    // The transport bar takes the full width below 500 points and 480 points otherwise, centred:
    // at w = 1024 it starts at round((1024 - 480) / 2) = 272.
    double bw = w < 500 ? w : 480;
    auto bar = std::make_shared<WebVideoTransportControls>(
        Rect(std::round((w - bw) / 2), h - kBarHeight, bw, kBarHeight));
    bar->setBackgroundColor(Color::whiteLevel(0.0, 0.6));
    bar->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                             Autoresizing::FlexibleTopMargin);
    playPause_ = std::make_shared<WebVideoTransportButton>(
        Rect(bw / 2 - kButtonSize / 2, (kBarHeight - kButtonSize) / 2, kButtonSize, kButtonSize));
    playPause_->setImage(Image::named("MPPause.png"));
    playPause_->setAccessibilityLabel("Play/Pause");
    playPause_->addTarget(
        this,
        [weak] {
            if (auto self = weak.lock()) self->player_->togglePlay();
        },
        ControlEvent::TouchUpInside);
    bar->addSubview(playPause_);
    overlay_->addSubview(bar);
    host_->addSubview(overlay_);

    // A tap on the video shows or hides the controls.
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        auto self = weak.lock();
        if (!self || !self->overlay_) return;
        if (self->overlay_->isHidden())
            self->showOverlayAnimated();
        else
            self->hideOverlayAnimated();
    });
    std::weak_ptr<View> weakOverlay = overlay_;
    std::weak_ptr<View> weakHost = host_;
    // Only touches whose view is the overlay or the host itself toggle the controls; touches on
    // the buttons, the top bar or the page are left alone.
    tap->shouldReceiveTouch = [weakOverlay, weakHost](GestureRecognizer&, View* touched) {
        return touched && (touched == weakOverlay.lock().get() || touched == weakHost.lock().get());
    };
    host_->addGestureRecognizer(tap);
    window->insertSubviewBelow(host_, window->overlayLayer());
    // Hidden, not only drawn over: a screen reader does not find them either.
    auto cover = [this](const std::shared_ptr<View>& v) {
        // Views already hidden are not recorded, so exit leaves them hidden.
        if (v->isHidden()) return;
        v->setHidden(true);
        covered_.push_back(v);
    };
    // The window's overlay layer and the host stay visible.
    for (const auto& v : std::vector<std::shared_ptr<View>>(window->subviews()))
        if (v != host_ && v != window->overlayLayer()) cover(v);
    for (const auto& v : std::vector<std::shared_ptr<View>>(webView->subviews()))
        if (v != webView->scrollView()) cover(v);

    // Fires every 0.5 s; it is invalidated in exit and in the destructor.
    ticker_ = Timer::scheduled(0.5, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
    visibleSince_ = nowSeconds();

    View::beginAnimations(EnterFullScreenAnimationName);
    View::setAnimationDelegate(shared_from_this());
    host_->setAlpha(1.0);
    View::commitAnimations();
}

void WebVideoFullScreenController::exit() {
    if (!host_) return;
    // Holds a strong reference for the rest of the method, in case a call made here releases the
    // last other owner.
    auto keep = shared_from_this();
    if (ticker_) ticker_->invalidate();
    ticker_.reset();
    if (auto webView = webView_.lock()) {
        webView->setFrame(oldFrame_);
        webView->setAutoresizingMask(oldMask_);
        // Reinserted at its old index, clamped to the current sibling count; if the old parent is
        // gone the web view is only detached.
        if (auto super = oldSuperview_.lock())
            super->insertSubview(webView, std::min(oldIndex_, super->subviews().size()));
        else
            webView->removeFromSuperview();
    }
    host_->removeFromSuperview();
    for (const auto& covered : covered_)
        if (auto v = covered.lock()) v->setHidden(false);
    covered_.clear();
    View::beginAnimations(ExitFullScreenAnimationName);
    View::setAnimationDelegate(shared_from_this());
    host_->setAlpha(0.0);
    View::commitAnimations();
    // From here isFullScreen is false, and overlayView and fullScreenView return nullptr.
    host_.reset();
    overlay_.reset();
    playPause_.reset();
}

void WebVideoFullScreenController::showOverlayAnimated() {
    if (!overlay_) return;
    // Showing restarts the idle count, so the overlay stays up at least kIdleSeconds.
    visibleSince_ = nowSeconds();
    View::beginAnimations(OverlayShowAnimationName);
    View::setAnimationDelegate(shared_from_this());
    overlay_->setHidden(false);
    overlay_->setAlpha(1.0);
    View::commitAnimations();
}

void WebVideoFullScreenController::hideOverlayAnimated() {
    if (!overlay_) return;
    View::beginAnimations(OverlayHideAnimationName);
    View::setAnimationDelegate(shared_from_this());
    overlay_->setAlpha(0.0);
    overlay_->setHidden(true);
    View::commitAnimations();
}

void WebVideoFullScreenController::cancelOverlayIdleTimer() {
    // Only restarts the count; tick hides the overlay kIdleSeconds after this unless it is touched
    // again.
    visibleSince_ = nowSeconds();
}

void WebVideoFullScreenController::tick() {
    if (!overlay_) return;
    // The image follows the paused flag last reported by the page, refreshed on every tick.
    if (playPause_)
        playPause_->setImage(Image::named(player_->state().paused ? "MPPlay.png" : "MPPause.png"));
    if (overlay_->isHidden()) {
        // Dropped while hidden; a later tick that finds the overlay shown without a start time
        // starts counting from then, as does one that finds a control being pressed.
        visibleSince_.reset();
        return;
    }
    double now = nowSeconds();
    if (!visibleSince_ || anyControlTracking(*overlay_)) {
        visibleSince_ = now;
        return;
    }
    // Example: shown at 100 s with no touches, the ticks at 100.5 to 104.5 s keep it up and the
    // first tick at or after 105 s hides it, so at most half a second late.
    if (now - *visibleSince_ >= kIdleSeconds) hideOverlayAnimated();
}

}  // namespace tdl
