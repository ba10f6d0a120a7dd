#pragma once
// Plays the sound of one item (a video's picture is not shown) on GStreamer's
// playbin: play, pause, seek, the current time and the rate (1 while
// playing, 0 while paused or at the end). Created and used on the main
// thread; the item becomes ready once the media is open, its first sound is
// ready and its duration is known.
#include <gst/gst.h>

#include <memory>
#include <optional>

#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PlayerItem.h"

namespace tdl {

class Player {
  public:
    // Platform numbers are kept.
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    static std::shared_ptr<Player> playerWithPlayerItem(std::shared_ptr<PlayerItem> item);
    explicit Player(std::shared_ptr<PlayerItem> item);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Ready once the audio output is set up; failed when it cannot be.
    Status status() const { return status_; }
    const std::optional<MediaError>& error() const { return error_; }
    const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }

    float rate() const { return rate_; }
    void play();
    void pause();
    // To the sample (a seek before the item is ready waits for it).
    void seekToTime(MediaTime time);
    // Where playback is; zero before the item is ready.
    MediaTime currentTime() const;

  private:
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void handle(GstMessage* message);
    void applySeek(MediaTime time);
    // Makes the item ready once it has prerolled and its duration is known.
    void becomeReadyWhenAllKnown();

    std::shared_ptr<PlayerItem> item_;
    GstElement* playbin_ = nullptr;
    guint busWatch_ = 0;
    Status status_ = Status::Unknown;
    std::optional<MediaError> error_;
    float rate_ = 0;
    bool prerolled_ = false;
    bool durationKnown_ = false;
    // Lets callbacks of the asset find out that the player is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<MediaTime> pendingSeek_;
    // The last position sought to, reported until playback reports its own.
    std::optional<MediaTime> soughtTo_;
};

}  // namespace tdl
