#pragma once
// A popup that shows a content view in a dark rounded frame over a dimmed
// backdrop on the key window's overlay layer; a tap on the backdrop (or
// dismiss()) takes it away.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace tdl {

class ModalPopup : public View {
  public:
    static constexpr double kPadding = 10;

    // Shows content (kept at its size, centred) over the key window; nullptr
    // when there is no key window.
    static std::shared_ptr<ModalPopup> present(const std::shared_ptr<View>& content, bool animated);
    // The popups on the key window now, bottom first.
    static std::vector<std::shared_ptr<ModalPopup>> visiblePopups();

    const char* className() const override { return "ModalPopup"; }
    const std::shared_ptr<View>& contentView() const { return content_; }
    const std::shared_ptr<View>& frameView() const { return frame_; }
    bool isVisible() const { return superviewPointer() != nullptr; }
    // Called once, after the popup left the screen.
    void setDismissHandler(std::function<void()> fn) { onDismiss_ = std::move(fn); }
    void dismiss(bool animated);

    // Taps on the backdrop dismiss; taps on the content go to the content.
    bool dismissesOnBackdropTap() const { return backdropDismisses_; }
    void setDismissesOnBackdropTap(bool on) { backdropDismisses_ = on; }

    explicit ModalPopup(Rect bounds);
    void layoutSubviews() override;

  private:
    std::shared_ptr<View> content_, frame_;
    std::function<void()> onDismiss_;
    bool backdropDismisses_ = true;
    bool dismissing_ = false;
};

}  // namespace tdl
