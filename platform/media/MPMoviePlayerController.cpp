/*
 * Controls one film's playback over a MoviePipeline created lazily by prepareToPlay, turning the
 * pipeline's prerolled, playing, end-of-stream, error and buffering callbacks into playback and
 * load states and posting a notification on each change. Callbacks reach the controller through
 * weak references, while posts and finishing take a shared_ptr to it, so it must be owned by a
 * shared_ptr. A position asked for before preroll waits in startAt_ and is applied on preroll;
 * after a finish, stoppedAt_ and knownDuration_ keep the last values readable. view() builds the
 * black container, video surface, overlay and tap recognizer once.
 */
#include "platform/media/MPMoviePlayerController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/media/MoviePipeline.h"
#include "platform/media/VideoFrameSource.h"
#include "platform/media/VideoSurfaceView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace tdl {

namespace {
// Allocated once and never freed, so the provider outlives every static destructor that might
// still reach it.
std::function<std::string(const URL&)>& cookieProvider() {
    static auto* p = new std::function<std::string(const URL&)>();
    return *p;
}
}  // namespace

void MPMoviePlayerController::setCookieProvider(std::function<std::string(const URL&)> provider) {
    cookieProvider() = std::move(provider);
}

MPMoviePlayerController::MPMoviePlayerController(URL contentURL)
    : contentURL_(std::move(contentURL)), frames_(std::make_shared<VideoFrameSource>()) {}

MPMoviePlayerController::~MPMoviePlayerController() = default;

// shared_from_this keeps the controller alive while observers run, even if one drops its last
// reference, and needs it to be owned by a shared_ptr.
void MPMoviePlayerController::post(const char* name, PlistValue userInfo) {
    auto self = shared_from_this();
    NotificationCenter::defaultCenter().post(name, std::any(self), this, std::move(userInfo));
}

void MPMoviePlayerController::setPlaybackState(MPMoviePlaybackState state) {
    // Equal states return early, so observers get one notification per real change; setLoadState
    // below does the same.
    if (state == state_) return;
    state_ = state;
    if (overlay_) overlay_->refresh();
    post(MPMoviePlayerPlaybackStateDidChangeNotification);
}

void MPMoviePlayerController::setLoadState(unsigned state) {
    if (state == loadState_) return;
    loadState_ = state;
    post(MPMoviePlayerLoadStateDidChangeNotification);
}

void MPMoviePlayerController::prepareToPlay() {
    // With a pipeline in place this does nothing; play after a finish drops the pipeline first so
    // a new one is built here.
    if (pipeline_) return;
    finished_ = false;
    std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
    // guard turns a member pointer into a callback that runs only while the controller still
    // exists, so callbacks arriving after it is gone are dropped.
    auto guard = [weak](auto fn) {
        return [weak, fn](auto&&... args) {
            if (auto self = weak.lock()) (self.get()->*fn)(std::forward<decltype(args)>(args)...);
        };
    };
    MoviePipeline::Callbacks callbacks;
    callbacks.prerolled = guard(&MPMoviePlayerController::onPrerolled);
    callbacks.playing = guard(&MPMoviePlayerController::onPlaying);
    callbacks.endOfStream = guard(&MPMoviePlayerController::onEndOfStream);
    callbacks.error = [weak](const std::string& message) {
        if (auto self = weak.lock()) self->onError(message);
    };
    callbacks.buffering = [weak](int percent) {
        if (auto self = weak.lock()) self->onBuffering(percent);
    };
    pipeline_ = std::make_unique<MoviePipeline>(contentURL_.absoluteString(), frames_, std::move(callbacks));
    MoviePipeline::HttpSettings http;
    // Settings are handed over before preroll is called, with the user agent from defaults and a
    // cookie header from the provider when one is installed.
    if (auto agent = UserDefaults::standard().stringForKey("UserAgent")) http.userAgent = *agent;
    if (cookieProvider()) http.cookieHeader = cookieProvider()(contentURL_);
    pipeline_->setHttpSettings(std::move(http));
    // A rate set earlier through setCurrentPlaybackRate carries over into each new pipeline.
    if (rate_ != 1.0f) pipeline_->setRate(rate_);
    // Posted before the validity check, so observers learn of the new film before the error finish
    // that follows for an invalid pipeline.
    post(MPMoviePlayerNowPlayingMovieDidChangeNotification);
    if (!pipeline_->isValid()) {
        onError("This film cannot be played here (the media framework is missing parts).");
        return;
    }
    pipeline_->preroll();
}

bool MPMoviePlayerController::isPreparedToPlay() const {
    return pipeline_ && pipeline_->isPrerolled();
}

void MPMoviePlayerController::play() {
    // Clearing stoppedAt_ and the pipeline means the branch below builds a new pipeline and the
    // position again comes from startAt_ or the new pipeline.
    if (finished_) {
        // Played again after a finish: start a fresh pass.
        pipeline_.reset();
        finished_ = false;
        stoppedAt_.reset();
    }
    // Kept so that onPrerolled starts playback when a preroll still running, or started just
    // below, completes.
    wantsPlay_ = true;
    if (!pipeline_) {
        prepareToPlay();
        return;
    }
    if (atEnd_) setCurrentPlaybackTime(0);
    if (pipeline_->isPrerolled()) pipeline_->play();
}

void MPMoviePlayerController::pause() {
    wantsPlay_ = false;
    // A finished pipeline is not touched, and only Playing turns into Paused, so pausing a paused
    // or stopped film posts nothing.
    if (pipeline_ && !finished_) pipeline_->pause();
    if (state_ == MPMoviePlaybackState::Playing) setPlaybackState(MPMoviePlaybackState::Paused);
}

void MPMoviePlayerController::stop() {
    wantsPlay_ = false;
    if (pipeline_) pipeline_->stop();
    // Unlike finish, stop keeps the pipeline, leaves finished_ false and posts no finish
    // notification.
    setPlaybackState(MPMoviePlaybackState::Stopped);
}

void MPMoviePlayerController::finish(MPMovieFinishReason reason) {
    // Only the first finish counts; later finishes and errors after it are ignored until play
    // starts a new pass.
    if (finished_) return;
    // Observers of the notifications below may release the controller, so this reference keeps it
    // alive until the method returns.
    auto keep = shared_from_this();
    // The position the film stopped at stays readable after the pipeline stopped.
    stoppedAt_ = currentPlaybackTime();
    finished_ = true;
    wantsPlay_ = false;
    // At the end the film stays on its last frame; otherwise the pipeline stops.
    if (pipeline_ && reason != MPMovieFinishReason::PlaybackEnded) pipeline_->stop();
    setPlaybackState(MPMoviePlaybackState::Stopped);
    PlistValue::Dict info;
    // The reason travels as its integer value under the reason key.
    info[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey] = PlistValue(int(reason));
    post(MPMoviePlayerPlaybackDidFinishNotification, PlistValue(std::move(info)));
}

double MPMoviePlayerController::duration() const {
    // The last known duration stays after the pipeline stopped.
    if (pipeline_)
        if (auto d = pipeline_->duration()) knownDuration_ = *d;
    return knownDuration_;
}

double MPMoviePlayerController::currentPlaybackTime() const {
    // The order decides the answer: no pipeline or no preroll yet gives the pending target, the
    // end gives the duration, a finish gives the saved position, otherwise the live one.
    if (!pipeline_) return startAt_.value_or(0);
    // GStreamer's last position often lies a little before the end.
    if (atEnd_) return duration();
    if (stoppedAt_) return *stoppedAt_;
    if (!pipeline_->isPrerolled()) return startAt_.value_or(0);
    return pipeline_->position();
}

void MPMoviePlayerController::setCurrentPlaybackTime(double seconds) {
    // NaN and infinities are ignored; negative times become 0.
    if (!std::isfinite(seconds)) return;
    seconds = std::max(0.0, seconds);
    // Any explicit seek leaves the end and finished positions behind, so currentPlaybackTime
    // reports the new target.
    atEnd_ = false;
    stoppedAt_.reset();
    // Before preroll the target is only stored, and onPrerolled seeks to it.
    if (!pipeline_ || !pipeline_->isPrerolled()) {
        startAt_ = seconds;
        return;
    }
    pipeline_->seek(seconds);
    if (overlay_) overlay_->refresh();
}

void MPMoviePlayerController::setCurrentPlaybackRate(float rate) {
    // Zero, negative and non-finite rates are ignored; others are clamped to
    // kMinimumRate..kMaximumRate, kept for later pipelines, and applied now unless the film sits
    // at its end.
    if (!std::isfinite(rate) || rate <= 0) return;
    rate = std::clamp(rate, kMinimumRate, kMaximumRate);
    rate_ = rate;
    if (pipeline_ && !atEnd_) pipeline_->setRate(rate);
}

Size MPMoviePlayerController::naturalSize() const {
    int width = 0, height = 0;
    // The size comes from the shared frame source; both stay 0 if it leaves them untouched.
    frames_->naturalSize(width, height);
    return Size{double(width), double(height)};
}

void MPMoviePlayerController::onPrerolled() {
    // A pending target is applied once and cleared, so later prerolls do not seek to it again.
    if (startAt_) {
        pipeline_->seek(*startAt_);
        startAt_.reset();
    }
    // Playable is set on its own first, so observers get that load-state notification before
    // PlaythroughOK may follow.
    setLoadState(MPMovieLoadState::Playable);
    // Local files (and streams that never buffer) can play through at once.
    if (!buffering_) setLoadState(MPMovieLoadState::Playable | MPMovieLoadState::PlaythroughOK);
    // Autoplay is folded into wantsPlay_ so that onPlaying accepts the Playing report that
    // follows.
    if (shouldAutoplay_ || wantsPlay_) {
        wantsPlay_ = true;
        pipeline_->play();
    }
}

void MPMoviePlayerController::onPlaying() {
    // A Playing report after pause or after a finish does not change the state.
    if (!wantsPlay_ || finished_) return;
    setPlaybackState(MPMoviePlaybackState::Playing);
}

void MPMoviePlayerController::onEndOfStream() {
    // atEnd_ makes the position read as the duration; pausing holds the last frame, and
    // PlaybackEnded tells finish not to stop the pipeline.
    atEnd_ = true;
    if (pipeline_) pipeline_->pause();
    finish(MPMovieFinishReason::PlaybackEnded);
}

void MPMoviePlayerController::onError(const std::string& message) {
    // Follows finish's path, but always stops the pipeline and adds the message under "error" with
    // the PlaybackError reason.
    if (finished_) return;
    auto keep = shared_from_this();
    finished_ = true;
    wantsPlay_ = false;
    if (pipeline_) pipeline_->stop();
    setPlaybackState(MPMoviePlaybackState::Stopped);
    PlistValue::Dict info;
    info[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey] =
        PlistValue(int(MPMovieFinishReason::PlaybackError));
    info["error"] = PlistValue(message);
    post(MPMoviePlayerPlaybackDidFinishNotification, PlistValue(std::move(info)));
}

void MPMoviePlayerController::onBuffering(int percent) {
    // Below 100 percent the load state becomes Stalled and at 100 PlaythroughOK; before preroll
    // only buffering_ changes, which onPrerolled reads.
    if (percent < 100) {
        buffering_ = true;
        if (pipeline_ && pipeline_->isPrerolled())
            setLoadState(MPMovieLoadState::Playable | MPMovieLoadState::Stalled);
    } else {
        buffering_ = false;
        if (pipeline_ && pipeline_->isPrerolled())
            setLoadState(MPMovieLoadState::Playable | MPMovieLoadState::PlaythroughOK);
    }
}

std::shared_ptr<View> MPMoviePlayerController::view() {
    // Built once; later calls return the same view, and the 320 by 480 frame is only a starting
    // size since the container and overlay carry flexible width and height.
    if (view_) return view_;
    Rect frame(0, 0, 320, 480);
    view_ = std::make_shared<View>(frame);
    view_->setBackgroundColor(Color::black());
    view_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    surface_ = std::make_shared<VideoSurfaceView>(frame, frames_);
    view_->addSubview(surface_);
    // The overlay holds the player weakly, so player and overlay do not keep each other alive.
    overlay_ = std::make_shared<MPFullScreenVideoOverlay>(frame, weak_from_this());
    overlay_->build();
    view_->addSubview(overlay_);

    // A tap on the film (not on a control) shows the overlay, or hides it.
    std::weak_ptr<MPFullScreenVideoOverlay> weakOverlay = overlay_;
    auto tap = std::make_shared<TapGestureRecognizer>([weakOverlay](GestureRecognizer&) {
        auto overlay = weakOverlay.lock();
        if (!overlay) return;
        if (overlay->isShowing())
            overlay->hide();
        else
            overlay->show();
    });
    std::weak_ptr<View> weakView = view_;
    std::weak_ptr<VideoSurfaceView> weakSurface = surface_;
    // Only touches on the container, the surface or the overlay itself reach the tap, so taps on
    // buttons and the slider do not toggle the overlay.
    tap->shouldReceiveTouch = [weakView, weakSurface, weakOverlay](GestureRecognizer&, View* touched) {
        return touched && (touched == weakView.lock().get() || touched == weakSurface.lock().get() ||
                           touched == weakOverlay.lock().get());
    };
    view_->addGestureRecognizer(tap);
    return view_;
}

std::shared_ptr<MPFullScreenVideoOverlay> MPMoviePlayerController::overlay() {
    // Calls view() so the overlay exists even when the view was never asked for.
    view();
    return overlay_;
}

std::shared_ptr<VideoSurfaceView> MPMoviePlayerController::videoSurface() {
    view();
    return surface_;
}

}  // namespace tdl
