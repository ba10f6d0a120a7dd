#pragma once
// What a screen reader sees of this process: its accessibility tree read
// over AT-SPI (the accessibility bus of the session), the way assistive
// technologies read it. For tests under a virtual display with a session bus.
#include <optional>
#include <string>
#include <vector>

namespace tdl {

struct AccessibleNode {
    std::string role;  // AT-SPI's role name: "push button", "slider", "label"...
    std::string name;
    std::string description;
    bool showing = false;
    std::optional<double> value;  // for value controls (sliders)
    std::vector<AccessibleNode> children;
};

class AccessibilityTree {
  public:
    // Reads this process's tree from its application root. The queries run on
    // a thread of their own while the main loop answers them (each waits 5
    // seconds at most); nullopt, with why in error, when no accessibility bus
    // answers or the process is not on it.
    static std::optional<AccessibleNode> readOwn(std::string* error = nullptr);
    // The showing nodes under node (itself included), depth first.
    static std::vector<const AccessibleNode*> showing(const AccessibleNode& node);
};

}  // namespace tdl
