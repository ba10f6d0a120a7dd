/*
 * Keeps one shared sample under a single mutex: push replaces it and marks it untaken, take hands
 * out a new reference once per pushed frame, and latest only peeks without marking. The counters
 * and first-time stamps change inside the same lock as the frame, so they always agree with it.
 */
#include "platform/media/VideoFrameSource.h"

#include <algorithm>

namespace tdl {

void VideoFrameSource::push(GstSample* sample) {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // taken_ starts true, so the first push is never counted as dropped; for example, three
        // pushes with no take between give received 3 and dropped 2.
        if (!taken_) ++dropped_;
        latest_.reset(sample ? gst_sample_ref(sample) : nullptr);
        taken_ = false;
        ++received_;
        // Zero means unset, so only the first push stamps the time.
        if (!firstFrame_) firstFrame_ = g_get_monotonic_time();
        listener = listener_;
    }
    // The listener is called after the lock is released, so it can call take or other methods here
    // without deadlocking on mutex_.
    if (listener) listener();
}

GstSamplePtr VideoFrameSource::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null push leaves latest_ empty, so take returns nullptr and counts nothing.
    if (taken_ || !latest_) return nullptr;
    taken_ = true;
    ++shown_;
    if (!firstShown_) firstShown_ = g_get_monotonic_time();
    // The caller gets its own reference, and latest_ keeps the frame, so latest() still returns
    // it.
    return GstSamplePtr(gst_sample_ref(latest_.get()));
}

GstSamplePtr VideoFrameSource::latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return GstSamplePtr(latest_ ? gst_sample_ref(latest_.get()) : nullptr);
}

uint64_t VideoFrameSource::framesReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

uint64_t VideoFrameSource::framesShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

uint64_t VideoFrameSource::framesDropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

int64_t VideoFrameSource::firstFrameTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstFrame_;
}

int64_t VideoFrameSource::firstShownTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstShown_;
}

void VideoFrameSource::setListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void VideoFrameSource::setDisplaySize(int width, int height) {
    std::function<void(int, int)> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        width = std::max(0, width);
        height = std::max(0, height);
        // Negative sizes clamp to 0, and an unchanged size returns before the listener is copied,
        // so listeners hear only real changes.
        if (width == displayWidth_ && height == displayHeight_) return;
        displayWidth_ = width;
        displayHeight_ = height;
        listener = displaySizeListener_;
    }
    if (listener) listener(width, height);
}

void VideoFrameSource::displaySize(int& width, int& height) const {
    std::lock_guard<std::mutex> lock(mutex_);
    width = displayWidth_;
    height = displayHeight_;
}

void VideoFrameSource::setDisplaySizeListener(std::function<void(int, int)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    displaySizeListener_ = std::move(listener);
}

void VideoFrameSource::setNaturalSize(int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    naturalWidth_ = width;
    naturalHeight_ = height;
}

void VideoFrameSource::naturalSize(int& width, int& height) const {
    std::lock_guard<std::mutex> lock(mutex_);
    width = naturalWidth_;
    height = naturalHeight_;
}

}  // namespace tdl
