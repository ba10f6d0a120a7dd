#pragma once
// The movie player's controls over the video (tag 1003): a top bar with Done,
// the elapsed and remaining time and a position slider, and the transport
// controls at the bottom. A tap on the video shows it; it hides itself after
// kIdleSeconds without a touch inside it, never while one of its sliders is
// being dragged. Showing and hiding are animation blocks named
// ShowAnimationName and HideAnimationName, with the overlay as delegate, so
// that code decorating the overlay can follow them.
#include <memory>
#include <optional>

#include "platform/media/MPFullScreenTransportControls.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace tdl {

class MPMoviePlayerController;
class Timer;

class MPFullScreenVideoOverlay : public View {
  public:
    static constexpr int kTag = 1003;
    static constexpr double kIdleSeconds = 5;  // seconds shown without touches before hiding
    static constexpr double kTopBarHeight = 44;
    static constexpr const char* ShowAnimationName = "MPVideoOverlayShow";
    static constexpr const char* HideAnimationName = "MPVideoOverlayHide";

    // Build with std::make_shared, then call build().
    MPFullScreenVideoOverlay(Rect frame, std::weak_ptr<MPMoviePlayerController> player);
    ~MPFullScreenVideoOverlay() override;
    void build();
    const char* className() const override { return "MPFullScreenVideoOverlay"; }

    void show();
    void hide();
    bool isShowing() const { return !isHidden(); }
    // Restarts the time until the overlay hides itself.
    void restartIdleTimer();
    double idleSeconds() const { return idleSeconds_; }
    void setIdleSeconds(double seconds) { idleSeconds_ = seconds; }
    // Copies the player's time, position and state into the controls.
    void refresh();

    const std::shared_ptr<View>& topBar() const { return topBar_; }
    const std::shared_ptr<Button>& doneButton() const { return done_; }
    const std::shared_ptr<Slider>& positionSlider() const { return scrubber_; }
    const std::shared_ptr<Label>& elapsedLabel() const { return elapsed_; }
    const std::shared_ptr<Label>& remainingLabel() const { return remaining_; }
    const std::shared_ptr<MPFullScreenTransportControls>& transportControls() const { return transport_; }

    void touchBeganInSubtree(View& touched) override;
    void layoutSubviews() override;

    // "m:ss" (or "h:mm:ss") of whole seconds.
    static std::string formatTime(double seconds);

  private:
    void tick();
    std::weak_ptr<MPMoviePlayerController> player_;
    std::shared_ptr<View> topBar_;
    std::shared_ptr<Button> done_;
    std::shared_ptr<Slider> scrubber_;
    std::shared_ptr<Label> elapsed_, remaining_;
    std::shared_ptr<MPFullScreenTransportControls> transport_;
    // Checks twice a second: the time shown (whoever un-hid the overlay) and the labels.
    std::shared_ptr<Timer> ticker_;
    std::optional<double> visibleSince_;  // monotonic seconds
    double idleSeconds_ = kIdleSeconds;
};

}  // namespace tdl
