#pragma once
// The settings row of a number in a range: a slider that carries the row's
// key, with optional images at both ends.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/SettingsSlider.h"
#include "platform/ui/TableViewCell.h"

namespace tdl {

class SettingsSliderCell : public TableViewCell {
  public:
    explicit SettingsSliderCell(std::string reuseIdentifier);
    const char* className() const override { return "SettingsSliderCell"; }

    const std::shared_ptr<SettingsSlider>& slider() const { return slider_; }
    const std::shared_ptr<ImageView>& minImageView() const { return minImage_; }
    const std::shared_ptr<ImageView>& maxImageView() const { return maxImage_; }
    // nullptr removes the image at that end.
    void setMinimumValueImage(std::shared_ptr<Image> image);
    void setMaximumValueImage(std::shared_ptr<Image> image);

    void layoutSubviews() override;

  private:
    std::shared_ptr<SettingsSlider> slider_;
    std::shared_ptr<ImageView> minImage_, maxImage_;
};

}  // namespace tdl
