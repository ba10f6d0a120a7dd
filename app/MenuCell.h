#pragma once
// A row of the side-drawer menu: the place's image, its name and a
// disclosure mark.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace tdl {

class MenuCell : public TableViewCell {
  public:
    static constexpr double kRowHeight = 50;

    MenuCell();
    const char* className() const override { return "MenuCell"; }
    std::string displayText() const override { return itemDescription_->text(); }

    const std::shared_ptr<Label>& itemDescription() const { return itemDescription_; }
    // The row's own image view (the cell's standard one stays empty).
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ImageView>& disclosureImage() const { return disclosureImage_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<Label> itemDescription_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> disclosureImage_;
};

}  // namespace tdl
