#pragma once
// A floating round menu button in a corner of its parent view that opens a
// row of round item buttons; items carry optional number badges.
//
// Position codes: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
// Items open upwards from a bottom corner and downwards from a top corner.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace tdl {

class OverlayMenu : public View {
  public:
    static constexpr double kButtonSize = 44;
    static constexpr double kMargin = 10;

    // Framed in parent's corner for position and resized with it; the caller
    // adds it to parent (addSubview) so it floats above the content.
    OverlayMenu(const std::shared_ptr<View>& parent, int position);
    const char* className() const override { return "OverlayMenu"; }

    int position() const { return position_; }
    // Adds (or replaces) the item with this index; items are shown in index order.
    void addButton(int index, std::shared_ptr<Image> image);
    std::shared_ptr<Button> buttonAt(int index) const;
    const std::shared_ptr<Button>& menuButton() const { return menuButton_; }

    // 0 hides the badge.
    void setBadge(int index, int count);
    int badge(int index) const;
    // The badge's text on the item ("" when hidden; "99+" above 99).
    std::string badgeText(int index) const;

    // Called with the item's index after a tap on it; the menu closes first.
    void setButtonHandler(std::function<void(int index)> fn) { onButton_ = std::move(fn); }

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void toggle() { setOpen(!open_); }

    // Only the buttons take touches; the rest of the menu's area lets them through.
    std::shared_ptr<View> hitTest(Point point) override;
    void layoutSubviews() override;

  private:
    struct Item {
        int index;
        std::shared_ptr<Button> button;
        std::shared_ptr<Label> badge;
        int count = 0;
    };
    const Item* find(int index) const;
    void place();
    int position_;
    std::shared_ptr<Button> menuButton_;
    std::shared_ptr<Label> menuBadge_;
    std::vector<Item> items_;
    std::function<void(int)> onButton_;
    bool open_ = false;
};

}  // namespace tdl
