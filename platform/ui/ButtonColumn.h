#pragma once
// The titled buttons of an alert or an action sheet, indexed from 0 in the order
// they were added. The owner styles and places them; the column keeps the order,
// answers for indexes out of range, and routes presses back by index.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"

namespace tdl {

class View;

class ButtonColumn {
  public:
    // pressed(sender, index) runs when the button at index is tapped.
    using Pressed = std::function<void(Control& sender, int index)>;

    // Adds button as a subview of owner (which is also the press target); returns its index.
    int add(View& owner, std::shared_ptr<Button> button, Pressed pressed);

    int count() const { return static_cast<int>(buttons_.size()); }
    bool contains(int index) const { return index >= 0 && index < count(); }
    // index when it names a button, else -1.
    int indexOrNone(int index) const { return contains(index) ? index : -1; }
    // The normal-state title; empty for an index out of range.
    std::string titleAt(int index) const;
    // nullptr for an index out of range.
    std::shared_ptr<Button> at(int index) const { return contains(index) ? buttons_[index] : nullptr; }
    // The first index that is none of taken; -1 when there is none.
    int firstIndexExcept(std::initializer_list<int> taken) const;

    const std::shared_ptr<Button>& operator[](int index) const { return buttons_[index]; }

  private:
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace tdl
