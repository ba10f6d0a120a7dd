#pragma once
// Puts alerts and action sheets into a window's overlay layer, each above a
// backdrop that dims the screen and catches the taps beside the panel.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Control.h"

namespace tdl {

class Window;

// The dimmed area under a shown alert or sheet; a tap on it calls onTap.
class AlertBackdrop : public Control {
  public:
    using Control::Control;
    const char* className() const override { return "AlertBackdrop"; }
    std::function<void()> onTap;
};

class AlertLayer {
  public:
    // The window to show in: the view's window, else the key window (nullptr when none).
    static Window* windowFor(const View* view);
    // Adds the panel (frontmost) with its backdrop to window's overlay layer.
    static std::shared_ptr<AlertBackdrop> show(Window& window, const std::shared_ptr<View>& panel);
    // Takes the panel and its backdrop out again.
    static void remove(const std::shared_ptr<View>& panel, const std::shared_ptr<AlertBackdrop>& backdrop);
};

}  // namespace tdl
