/*
 * Draws a translucent rounded bar with one custom play/pause button; setPlaying swaps its image
 * and accessibility label between play and pause, and layoutSubviews keeps the kButtonSize square
 * centred in the bounds.
 */
#include "platform/media/MPFullScreenTransportControls.h"

#include "platform/ui/Image.h"

namespace tdl {

MPFullScreenTransportControls::MPFullScreenTransportControls(Rect frame) : View(frame) {
    setBackgroundColor(Color::whiteLevel(0.0, 0.6));
    setCornerRadius(6);
    playPause_ = std::make_shared<MPTransportButton>(ButtonType::Custom);
    playPause_->setAccessibilityLabel("Play");
    playPause_->setImage(Image::named("MPPlay.png"));
    addSubview(playPause_);
    layoutSubviews();
}

void MPFullScreenTransportControls::setPlaying(bool playing) {
    // An unchanged state returns early, so repeated refreshes do not reload the image.
    if (playing == playing_) return;
    playing_ = playing;
    playPause_->setImage(Image::named(playing ? "MPPause.png" : "MPPlay.png"));
    playPause_->setAccessibilityLabel(playing ? "Pause" : "Play");
}

void MPFullScreenTransportControls::layoutSubviews() {
    Rect b = bounds();
    playPause_->setFrame(
        Rect(b.width() / 2 - kButtonSize / 2, (b.height() - kButtonSize) / 2, kButtonSize, kButtonSize));
}

}  // namespace tdl
