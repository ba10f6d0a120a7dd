#pragma once
// The latest decoded video frame of a player, handed from GStreamer's
// streaming thread to whoever shows it (the window's video surface). Only the
// newest frame is kept: a frame replaced before anyone took it counts as
// dropped. Safe to use from any thread.
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/media/GstSupport.h"

namespace tdl {

class VideoFrameSource {
  public:
    // Streaming thread: keeps sample (a reference is taken) as the newest frame.
    void push(GstSample* sample);
    // The newest frame not taken yet (nullptr when none); it counts as shown.
    GstSamplePtr take();
    // The newest frame, taken or not (nullptr before the first).
    GstSamplePtr latest() const;

    uint64_t framesReceived() const;
    uint64_t framesShown() const;
    uint64_t framesDropped() const;
    // Monotonic microseconds of the first frame pushed, and of the first taken (0: none yet).
    int64_t firstFrameTime() const;
    int64_t firstShownTime() const;

    // Called on the streaming thread after each push; must only hand over
    // (for instance queue work to the main thread). Empty to stop.
    void setListener(std::function<void()> listener);

    // The size in pixels the frames are shown at: the pipeline scales them
    // down to fit it (keeping the aspect), so that the window never gets more
    // pixels than it draws. 0 x 0 (the start): the film's own size.
    void setDisplaySize(int width, int height);
    void displaySize(int& width, int& height) const;
    // Told of every new display size, on the thread that set it. Empty to stop.
    void setDisplaySizeListener(std::function<void(int width, int height)> listener);

    // The film's picture size before any scaling (square pixels), 0 x 0 until known.
    void setNaturalSize(int width, int height);
    void naturalSize(int& width, int& height) const;

  private:
    mutable std::mutex mutex_;
    GstSamplePtr latest_;
    bool taken_ = true;
    uint64_t received_ = 0, shown_ = 0, dropped_ = 0;
    int64_t firstFrame_ = 0, firstShown_ = 0;
    std::function<void()> listener_;
    int displayWidth_ = 0, displayHeight_ = 0;
    std::function<void(int, int)> displaySizeListener_;
    int naturalWidth_ = 0, naturalHeight_ = 0;
};

}  // namespace tdl
