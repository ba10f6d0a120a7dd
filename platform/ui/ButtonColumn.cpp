/*
 * Registers buttons in add order and routes each press to a callback bound to the index that
 * button was given when it was added.
 */
#include "platform/ui/ButtonColumn.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace tdl {

int ButtonColumn::add(View& owner, std::shared_ptr<Button> button, Pressed pressed) {
    // Taken before the push, so the first add gets 0 and the third gets 2.
    int index = count();
    button->addTarget(
        &owner, [index, pressed = std::move(pressed)](Control& sender) { pressed(sender, index); },
        ControlEvent::TouchUpInside);
    buttons_.push_back(button);
    owner.addSubview(button);
    return index;
}

std::string ButtonColumn::titleAt(int index) const {
    if (!contains(index)) return {};
    return buttons_[index]->titleForState(ControlState::Normal).value_or("");
}

int ButtonColumn::firstIndexExcept(std::initializer_list<int> taken) const {
    // Linear scan; e.g. taken {0, 2} with three buttons yields 1.
    for (int i = 0; i < count(); ++i)
        if (std::find(taken.begin(), taken.end(), i) == taken.end()) return i;
    return -1;
}

}  // namespace tdl
