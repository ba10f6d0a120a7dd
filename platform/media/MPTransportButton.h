#pragma once
// A button of the movie player's transport controls (play/pause).
#include "platform/ui/Button.h"

namespace tdl {

class MPTransportButton : public Button {
  public:
    using Button::Button;
    const char* className() const override { return "MPTransportButton"; }
};

}  // namespace tdl
