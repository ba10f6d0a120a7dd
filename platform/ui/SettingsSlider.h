#pragma once
// A slider of a settings row: it carries the user-defaults key of its row.
#include <string>

#include "platform/ui/Slider.h"

namespace tdl {

class SettingsSlider : public Slider {
  public:
    using Slider::Slider;
    const char* className() const override { return "SettingsSlider"; }

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }

  private:
    std::string key_;
};

}  // namespace tdl
