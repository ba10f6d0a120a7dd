#pragma once
// The settings row of an on/off value: a title label and a switch that
// carries the row's key.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/SettingsSwitch.h"
#include "platform/ui/TableViewCell.h"

namespace tdl {

class SettingsToggleCell : public TableViewCell {
  public:
    explicit SettingsToggleCell(std::string reuseIdentifier);
    const char* className() const override { return "SettingsToggleCell"; }
    std::string displayText() const override { return label_->text(); }

    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<SettingsSwitch>& toggle() const { return toggle_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<Label> label_;
    std::shared_ptr<SettingsSwitch> toggle_;
};

}  // namespace tdl
