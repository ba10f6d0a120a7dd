#pragma once
// A text field of a settings row: it carries the user-defaults key of its row.
#include <string>

#include "platform/ui/TextField.h"

namespace tdl {

class SettingsTextField : public TextField {
  public:
    using TextField::TextField;
    const char* className() const override { return "SettingsTextField"; }

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }

  private:
    std::string key_;
};

}  // namespace tdl
