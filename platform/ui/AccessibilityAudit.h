#pragma once
// The rule that keeps every control a user can reach speakable: a shown
// control without an accessible name (an image-only button, a slider that
// nobody named) is a fault of its screen, and this check finds it.
#include <memory>
#include <string>
#include <vector>

namespace tdl {

class View;

class AccessibilityAudit {
  public:
    // The shown controls under root (hidden and fully transparent branches
    // left out, a text field's side views taken in) that have no accessible
    // name, each as "Class at x,y" in window coordinates, tag added when set.
    static std::vector<std::string> unnamedControls(const View& root);
    // The same over every window of the application, frontmost last.
    static std::vector<std::string> unnamedControlsOnScreen();
};

}  // namespace tdl
