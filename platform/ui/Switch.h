#pragma once
// An on/off switch. A tap flips it and sends ValueChanged; setOn does not.
#include "platform/ui/Control.h"

namespace tdl {

class Switch : public Control {
  public:
    Switch();
    explicit Switch(Rect frame);  // the size is always 79 x 27
    const char* className() const override { return "Switch"; }

    bool isOn() const { return on_; }
    virtual void setOn(bool on, bool animated = false);
    // The user moved it: sets and sends ValueChanged when it changed.
    void setOnFromUser(bool on);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> c);

    Size sizeThatFits(Size) const override { return {79, 27}; }

  protected:
    void tapped() override;

  private:
    bool on_ = false;
    std::optional<Color> onTint_, thumbTint_;
};

}  // namespace tdl
