/*
 * Mirrors the audio session's volume both ways: follow seeds the slider, observes session changes
 * and sends slider moves back. The destructor removes the observer because its callback captures
 * this.
 */
#include "platform/media/VolumeView.h"

#include "platform/media/AudioSession.h"

namespace tdl {

VolumeView::VolumeView() : VolumeView(Rect()) {}

VolumeView::VolumeView(Rect frame) : Slider(frame) {
    setMinimumValue(0);
    setMaximumValue(1);
    setAccessibilityLabel("Volume");
    setAccessibilityValueText(
        [](const Slider& s) { return std::to_string(static_cast<int>(s.value() * 100 + 0.5f)) + "%"; });
    follow();
}

VolumeView::~VolumeView() {
    AudioSession::sharedInstance().removeObserver(this);
}

void VolumeView::follow() {
    auto& session = AudioSession::sharedInstance();
    setValue(static_cast<float>(session.outputVolume()));
    session.addObserver(
        this, [this] { setValue(static_cast<float>(AudioSession::sharedInstance().outputVolume())); });
    addTarget(
        this, [this] { AudioSession::sharedInstance().setOutputVolume(value()); },
        ControlEvent::ValueChanged);
}

}  // namespace tdl
