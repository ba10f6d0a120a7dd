/*
 * Wraps one playbin pipeline that plays an item's sound. The constructor builds and pauses the
 * pipeline and starts the asset's duration load; bus messages from the watch then mark preroll,
 * record the duration and apply any seek made early. The item becomes ReadyToPlay once both
 * preroll and a known duration have been seen. The player writes the item's status, error and
 * duration and installs durationQuery_, which the item calls for a live duration.
 */
#include "platform/media/Player.h"

#include "platform/foundation/Log.h"
#include "platform/media/GstSupport.h"

namespace tdl {

namespace {
// playbin's flags: sound, and its volume done in software; no picture, no subtitles.
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagSoftVolume = 1u << 4;
}  // namespace

std::shared_ptr<Player> Player::playerWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    return std::make_shared<Player>(std::move(item));
}

Player::Player(std::shared_ptr<PlayerItem> item) : item_(std::move(item)) {
    ensureGstInitialized();
    playbin_ = gst_element_factory_make("playbin", nullptr);
    // On failure both player and item are marked Failed with the same error, and no bus watch or
    // duration query is installed.
    if (!playbin_ || !item_ || !item_->asset()) {
        status_ = Status::Failed;
        error_ = MediaError{"TarskDLPlayerErrorDomain", 1, "The player could not be set up"};
        if (item_) {
            item_->status_ = PlayerItem::Status::Failed;
            item_->error_ = error_;
        }
        return;
    }
    // Sinks the floating reference so the destructor's single unref owns the element.
    gst_object_ref_sink(playbin_);
    g_object_set(playbin_, "uri", item_->asset()->url().absoluteString().c_str(), "flags",
                 kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    GstBusPtr bus(gst_element_get_bus(playbin_));
    // The watch carries a raw this; the destructor removes it before the player goes away.
    busWatch_ = gst_bus_add_watch(bus.get(), &Player::onBusMessage, this);
    // Captures this, so the destructor clears it before the item can outlive the player.
    item_->durationQuery_ = [this] {
        gint64 duration = 0;
        if (prerolled_ && gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) && duration > 0)
            return MediaTime::fromNanoseconds(duration);
        return MediaTime::invalid();
    };
    // Player status means only that the pipeline exists; the item's readiness is set later in
    // becomeReadyWhenAllKnown.
    status_ = Status::ReadyToPlay;
    // Opens the media and readies the first sound (the item's readiness).
    gst_element_set_state(playbin_, GST_STATE_PAUSED);
    // Some files (MP3 without a header that says) tell their duration only
    // once read further than the first sound: the asset reads it.
    std::weak_ptr<bool> alive = alive_;
    // The weak pointer expires with alive_ when the player is destroyed, so a late callback
    // returns without touching it.
    item_->asset()->loadValuesAsynchronously({URLAsset::KeyDuration}, [this, alive] {
        if (alive.expired()) return;
        durationKnown_ = true;
        becomeReadyWhenAllKnown();
    });
}

Player::~Player() {
    if (item_) item_->durationQuery_ = nullptr;
    if (busWatch_) g_source_remove(busWatch_);
    if (playbin_) {
        gstStopPipeline(playbin_);
        gst_object_unref(playbin_);
    }
}

gboolean Player::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
    static_cast<Player*>(self)->handle(message);
    return G_SOURCE_CONTINUE;
}

void Player::handle(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
        // Both messages query the duration again; only the first ASYNC_DONE marks preroll and
        // applies a seek made before it.
        case GST_MESSAGE_DURATION_CHANGED: {
            gint64 duration = 0;
            if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) && duration > 0)
                item_->duration_ = MediaTime::fromNanoseconds(duration);
            if (item_->duration_.isValid()) durationKnown_ = true;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE && !prerolled_) {
                prerolled_ = true;
                if (pendingSeek_) {
                    applySeek(*pendingSeek_);
                    pendingSeek_.reset();
                }
            }
            becomeReadyWhenAllKnown();
            break;
        }
        // The item is failed and the pipeline stopped; play and pause do nothing afterwards, while
        // the player's own status is unchanged.
        case GST_MESSAGE_ERROR: {
            GError* err = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &err, &debug);
            MediaError error{err ? g_quark_to_string(err->domain) : "TarskDLPlayerErrorDomain",
                             err ? err->code : -1, err ? err->message : "playback failed"};
            logLine("player: %s", error.description().c_str());
            g_clear_error(&err);
            g_free(debug);
            item_->status_ = PlayerItem::Status::Failed;
            item_->error_ = error;
            rate_ = 0;
            gstStopPipeline(playbin_);
            break;
        }
        case GST_MESSAGE_EOS:
            // At the end the player pauses there.
            rate_ = 0;
            gst_element_set_state(playbin_, GST_STATE_PAUSED);
            break;
        default:
            break;
    }
}

void Player::becomeReadyWhenAllKnown() {
    if (prerolled_ && durationKnown_ && item_->status_ == PlayerItem::Status::Unknown)
        item_->status_ = PlayerItem::Status::ReadyToPlay;
}

// The rate becomes 1 without waiting for the state change to complete.
void Player::play() {
    if (!playbin_ || item_->status_ == PlayerItem::Status::Failed) return;
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
    rate_ = 1;
}

void Player::pause() {
    if (!playbin_ || item_->status_ == PlayerItem::Status::Failed) return;
    gst_element_set_state(playbin_, GST_STATE_PAUSED);
    rate_ = 0;
}

void Player::seekToTime(MediaTime time) {
    if (!playbin_ || !time.isValid()) return;
    // Recorded before preroll too, so currentTime reports the requested position until the
    // pipeline can answer.
    soughtTo_ = time;
    if (!prerolled_) {
        pendingSeek_ = time;
        return;
    }
    applySeek(time);
}

// Flushing and accurate, so playback restarts at the exact sample; a negative time such as -2 s is
// clamped to 0.
void Player::applySeek(MediaTime time) {
    gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            std::max<int64_t>(0, time.nanoseconds()));
}

MediaTime Player::currentTime() const {
    gint64 position = 0;
    if (playbin_ && prerolled_ && gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) &&
        position >= 0)
        return MediaTime::fromNanoseconds(position);
    // Before preroll, or when the query fails, the last sought time is given, or zero if none.
    return soughtTo_.value_or(MediaTime::zero());
}

}  // namespace tdl
