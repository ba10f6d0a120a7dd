#pragma once
// A switch of a settings row: it carries the user-defaults key of its row.
#include <string>

#include "platform/ui/Switch.h"

namespace tdl {

class SettingsSwitch : public Switch {
  public:
    using Switch::Switch;
    const char* className() const override { return "SettingsSwitch"; }

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }

  private:
    std::string key_;
};

}  // namespace tdl
