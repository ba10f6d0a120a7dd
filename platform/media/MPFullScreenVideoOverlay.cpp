/*
 * Owns the controls layered over the video and keeps them in step with a weakly held player. build
 * must run after construction under a shared_ptr, since it calls shared_from_this; it creates the
 * top bar and transport controls, wires their actions to the player through weak references and
 * starts a repeating half-second timer. Each tick copies the player's time and state in through
 * refresh and hides the overlay once idleSeconds have passed since visibleSince_, which show,
 * touches and any control being tracked reset. Show and hide run as named 0.2-second animation
 * blocks.
 */
#include "platform/media/MPFullScreenVideoOverlay.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/foundation/RunLoop.h"
#include "platform/media/MPMoviePlayerController.h"

namespace tdl {

namespace {

// True when a control below view is being dragged or held.
bool anyControlTracking(const View& view) {
    // Recurses over the whole subtree, so the slider nested inside the top bar counts while it is
    // dragged.
    if (auto* control = dynamic_cast<const Control*>(&view); control && control->isTracking()) return true;
    for (auto& sub : view.subviews())
        if (anyControlTracking(*sub)) return true;
    return false;
}

// g_get_monotonic_time counts microseconds; dividing by 1e6 gives seconds that wall-clock changes
// do not move.
double nowSeconds() {
    return double(g_get_monotonic_time()) / 1e6;
}

std::shared_ptr<Label> timeLabel(TextAlignment alignment) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::boldSystemFont(12));
    label->setTextColor(Color::white());
    label->setTextAlignment(alignment);
    label->setText("0:00");
    return label;
}

}  // namespace

MPFullScreenVideoOverlay::MPFullScreenVideoOverlay(Rect frame, std::weak_ptr<MPMoviePlayerController> player)
    : View(frame), player_(std::move(player)) {
    setTag(kTag);
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
}

// Stops the repeating timer started in build; ticker_ is null when build never ran.
MPFullScreenVideoOverlay::~MPFullScreenVideoOverlay() {
    if (ticker_) ticker_->invalidate();
}

void MPFullScreenVideoOverlay::build() {
    std::weak_ptr<MPFullScreenVideoOverlay> weak =
        std::static_pointer_cast<MPFullScreenVideoOverlay>(shared_from_this());
    // Wraps a player action into a control handler holding the overlay and player only weakly, so
    // the buttons keep neither alive and do nothing once either is gone.
    auto withPlayer = [weak](std::function<void(MPMoviePlayerController&)> fn) {
        return [weak, fn = std::move(fn)](Control&) {
            auto self = weak.lock();
            if (!self) return;
            if (auto player = self->player_.lock()) fn(*player);
        };
    };

    topBar_ = std::make_shared<View>();
    topBar_->setBackgroundColor(Color::whiteLevel(0.0, 0.6));
    topBar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    done_ = std::make_shared<Button>(ButtonType::RoundedRect);
    done_->setTitle("Done");
    done_->addTarget(
        this, withPlayer([](MPMoviePlayerController& p) { p.finish(MPMovieFinishReason::UserExited); }),
        ControlEvent::TouchUpInside);
    elapsed_ = timeLabel(TextAlignment::Right);
    remaining_ = timeLabel(TextAlignment::Left);
    scrubber_ = std::make_shared<Slider>();
    scrubber_->setContinuous(false);
    scrubber_->setAccessibilityLabel("Position");
    // The slider holds the share of the film played; a screen reader says the time.
    scrubber_->setAccessibilityValueText([weak](const Slider& s) {
        auto self = weak.lock();
        auto player = self ? self->player_.lock() : nullptr;
        const double duration = player ? player->duration() : 0;
        // Without a finite positive duration the reader hears only 0:00; with the slider at 0.5 on
        // a 600-second film it says 5:00 of 10:00.
        if (!std::isfinite(duration) || duration <= 0) return formatTime(0);
        return formatTime(s.value() * duration) + " of " + formatTime(duration);
    });
    scrubber_->addTarget(
        this,
        [weak](Control& c) {
            auto self = weak.lock();
            if (!self) return;
            auto player = self->player_.lock();
            if (!player) return;
            // The slider value is a fraction of the film, so 0.25 on a 120-second duration seeks
            // to 30 seconds.
            player->setCurrentPlaybackTime(static_cast<Slider&>(c).value() * player->duration());
        },
        ControlEvent::ValueChanged);
    for (auto& v : std::initializer_list<std::shared_ptr<View>>{done_, elapsed_, scrubber_, remaining_})
        topBar_->addSubview(v);
    addSubview(topBar_);

    transport_ = std::make_shared<MPFullScreenTransportControls>(Rect());
    transport_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                                    Autoresizing::FlexibleTopMargin);
    transport_->playPauseButton()->addTarget(this, withPlayer([](MPMoviePlayerController& p) {
                                                 if (p.playbackState() == MPMoviePlaybackState::Playing)
                                                     p.pause();
                                                 else
                                                     p.play();
                                             }),
                                             ControlEvent::TouchUpInside);
    addSubview(transport_);
    // Lays out again because the bars did not exist when earlier layout passes ran, and
    // layoutSubviews skips them while null.
    layoutSubviews();
    std::weak_ptr<View> weakView = weak_from_this();
    // Captures the overlay weakly so the timer does not keep it alive; the half-second period
    // bounds how late labels update and how late the hide comes.
    ticker_ = Timer::scheduled(0.5, true, [weakView](Timer&) {
        if (auto self = std::static_pointer_cast<MPFullScreenVideoOverlay>(weakView.lock())) self->tick();
    });
    // Starts the idle count at build time, so an overlay visible from the start hides after
    // idleSeconds without touches.
    restartIdleTimer();
}

void MPFullScreenVideoOverlay::layoutSubviews() {
    Rect b = bounds();
    double w = b.width(), h = b.height();
    if (topBar_) {
        topBar_->setFrame(Rect(0, 0, w, kTopBarHeight));
        done_->setFrame(Rect(5, 7, 56, 30));
        elapsed_->setFrame(Rect(64, 12, 44, 20));
        // The slider starts after the Done button and elapsed label at 112 and leaves 56 on the
        // right for the remaining label, never going below zero width.
        scrubber_->setFrame(Rect(112, 12, std::max(0.0, w - 112 - 56), 20));
        remaining_->setFrame(Rect(w - 52, 12, 48, 20));
    }
    if (transport_) {
        // Full width on narrow screens, a centred bar on wide ones.
        double bw = w < 500 ? w : 480;
        // Below 500 wide the bar spans the view; at 800 wide it is 480 wide starting at x 160,
        // always kHeight above the bottom edge.
        transport_->setFrame(Rect(std::round((w - bw) / 2), h - MPFullScreenTransportControls::kHeight, bw,
                                  MPFullScreenTransportControls::kHeight));
    }
}

void MPFullScreenVideoOverlay::show() {
    View::beginAnimations(ShowAnimationName);
    View::setAnimationDelegate(shared_from_this());
    View::setAnimationDuration(0.2);
    setHidden(false);
    setAlpha(1.0);
    View::commitAnimations();
    refresh();
    restartIdleTimer();
}

void MPFullScreenVideoOverlay::hide() {
    // Clearing the start time means that if something other than show un-hides the overlay, the
    // next tick starts a fresh count instead of hiding at once.
    visibleSince_.reset();
    View::beginAnimations(HideAnimationName);
    View::setAnimationDelegate(shared_from_this());
    View::setAnimationDuration(0.2);
    setAlpha(0.0);
    setHidden(true);
    View::commitAnimations();
}

void MPFullScreenVideoOverlay::restartIdleTimer() {
    visibleSince_ = nowSeconds();
}

void MPFullScreenVideoOverlay::tick() {
    if (isHidden()) {
        visibleSince_.reset();
        return;
    }
    refresh();
    double now = nowSeconds();
    // A missing start time or a drag in progress both restart the count, so hiding waits a full
    // idleSeconds after the drag ends.
    if (!visibleSince_ || anyControlTracking(*this)) {
        visibleSince_ = now;
        return;
    }
    // With idleSeconds 5, shown at 100 seconds and untouched, the first tick at or after 105
    // seconds hides it.
    if (now - *visibleSince_ >= idleSeconds_) hide();
}

void MPFullScreenVideoOverlay::touchBeganInSubtree(View& touched) {
    // Only a visible overlay restarts its count; the base class still receives the touch either
    // way.
    if (!isHidden()) restartIdleTimer();
    View::touchBeganInSubtree(touched);
}

std::string MPFullScreenVideoOverlay::formatTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Truncates to whole seconds: 3725.9 gives 1:02:05 and 59.9 gives 0:59; NaN, infinite and
    // negative values show 0:00.
    long s = long(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void MPFullScreenVideoOverlay::refresh() {
    auto player = player_.lock();
    if (!player || !topBar_) return;
    double duration = player->duration();
    double now = player->currentPlaybackTime();
    elapsed_->setText(formatTime(now));
    // Clamped at zero so a position past the known duration shows -0:00 rather than a negative
    // time.
    remaining_->setText("-" + formatTime(std::max(0.0, duration - now)));
    // Left alone while the user drags, so the periodic refresh does not pull the thumb back from
    // under the finger.
    if (!scrubber_->isTracking()) scrubber_->setValue(duration > 0 ? float(now / duration) : 0.f);
    transport_->setPlaying(player->playbackState() == MPMoviePlaybackState::Playing);
}

}  // namespace tdl
