/*
 * Builds a corner menu from three parts: a round menu button that toggles the open state, item
 * buttons stacked in a column from it, and red count badges. Every change (adding an item, setting
 * a count, opening or closing) ends in place(). place() recomputes every frame, visibility and
 * badge text from position_, open_ and the sorted items_, so the layout lives only in those
 * fields. Buttons find the menu through their superview when tapped. A tap on an item closes the
 * menu before the handler runs.
 */
#include "platform/ui/OverlayMenu.h"

#include <algorithm>
#include <string>

namespace tdl {

namespace {
// A corner radius of half the side turns the 44-point square into a circle.
std::shared_ptr<Button> roundButton() {
    auto b = std::make_shared<Button>(Rect(0, 0, OverlayMenu::kButtonSize, OverlayMenu::kButtonSize));
    b->setCornerRadius(OverlayMenu::kButtonSize / 2);
    b->setBackgroundColor(Color::whiteLevel(0.1, 0.75));
    b->setShowsTouchWhenHighlighted(true);
    return b;
}

// The radius of 9 is half the 18-point height, which gives rounded ends. The badge starts hidden
// until place() decides a count should show. It takes no touches, so taps reach the button under
// it.
std::shared_ptr<Label> badgeLabel() {
    auto l = std::make_shared<Label>(Rect(0, 0, 22, 18));
    l->setBackgroundColor(Color::red());
    l->setTextColor(Color::white());
    l->setFont(Font::boldSystemFont(11));
    l->setTextAlignment(TextAlignment::Center);
    l->setCornerRadius(9);
    l->setClipsToBounds(true);
    l->setUserInteractionEnabled(false);
    l->setHidden(true);
    return l;
}

// Caps the text at three characters: 5 gives "5", 100 gives "99+".
std::string countText(int n) {
    return n > 99 ? "99+" : std::to_string(n);
}
}  // namespace

// Covers the parent's whole bounds (an empty rect when parent is null) so place() can work out the
// corners. FlexibleSize keeps it covering the parent as the parent resizes.
OverlayMenu::OverlayMenu(const std::shared_ptr<View>& parent, int position)
    : View(parent ? Rect(0, 0, parent->bounds().width(), parent->bounds().height()) : Rect()),
      position_(position) {
    setAutoresizingMask(Autoresizing::FlexibleSize);
    setBackgroundColor(Color::clear());
    menuButton_ = roundButton();
    menuButton_->setTitle("\u2630");  // a menu mark when no image is given
    menuButton_->setAccessibilityLabel("Menu");
    // The buttons are our subviews: they reach the menu through their superview.
    menuButton_->addTarget(
        this,
        [](Control& b) {
            // If the button is no longer inside an OverlayMenu, the cast yields null and the tap
            // does nothing.
            if (auto* menu = dynamic_cast<OverlayMenu*>(b.superviewPointer())) menu->toggle();
        },
        ControlEvent::TouchUpInside);
    addSubview(menuButton_);
    menuBadge_ = badgeLabel();
    addSubview(menuBadge_);
    // Places the menu button and its badge right away, before any layout pass.
    place();
}

// The returned pointer points into items_, so the next addButton, which pushes and re-sorts, can
// invalidate it.
const OverlayMenu::Item* OverlayMenu::find(int index) const {
    for (const auto& i : items_)
        if (i.index == index) return &i;
    return nullptr;
}

void OverlayMenu::addButton(int index, std::shared_ptr<Image> image) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.index == index; });
    // A repeated index only swaps the image; the existing button, badge and count stay as they
    // are.
    if (it != items_.end()) {
        it->button->setImage(std::move(image));
        return;
    }
    Item item{index, roundButton(), badgeLabel(), 0};
    item.button->setImage(std::move(image));
    item.button->setTag(index);
    item.button->addTarget(
        this,
        [index](Control& b) {
            auto* menu = dynamic_cast<OverlayMenu*>(b.superviewPointer());
            if (!menu) return;
            // Holds the menu alive while the handler runs, in case the handler removes it. This
            // only works when the menu is owned by a shared_ptr.
            auto keep = menu->weak_from_this().lock();
            menu->setOpen(false);
            if (menu->onButton_) {
                // Calls a copy, so the handler survives even if it calls setButtonHandler itself.
                auto fn = menu->onButton_;
                fn(index);
            }
        },
        ControlEvent::TouchUpInside);
    // Both go below the menu button, which stays on top wherever they overlap.
    insertSubviewBelow(item.button, menuButton_);
    insertSubviewBelow(item.badge, menuButton_);
    items_.push_back(item);
    // Index order becomes distance from the menu button: items added as 5, 2, 9 stack as 2, 5, 9.
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.index < b.index; });
    place();
}

std::shared_ptr<Button> OverlayMenu::buttonAt(int index) const {
    const Item* i = find(index);
    return i ? i->button : nullptr;
}

void OverlayMenu::setBadge(int index, int count) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.index == index; });
    if (it == items_.end()) return;
    // Negative counts become 0, which hides the badge.
    it->count = std::max(0, count);
    place();
}

int OverlayMenu::badge(int index) const {
    const Item* i = find(index);
    return i ? i->count : 0;
}

std::string OverlayMenu::badgeText(int index) const {
    const Item* i = find(index);
    return i && i->count > 0 ? countText(i->count) : std::string();
}

void OverlayMenu::setOpen(bool open) {
    // Returning early avoids a relayout and a State notification when nothing changed.
    if (open == open_) return;
    open_ = open;
    place();
    notifyChanged(ViewChange::State);
}

void OverlayMenu::layoutSubviews() {
    place();
}

void OverlayMenu::place() {
    Rect b = bounds();
    // Positions 1 and 2 are on the right, 2 and 3 at the bottom. Any other value, 0 included,
    // lands at the top left.
    bool right = position_ == 1 || position_ == 2;
    bool bottom = position_ == 2 || position_ == 3;
    // At the right of a 320-wide parent, x = 320 − 10 − 44 = 266.
    double x = right ? b.width() - kMargin - kButtonSize : kMargin;
    double y = bottom ? b.height() - kMargin - kButtonSize : kMargin;
    menuButton_->setFrame(Rect(x, y, kButtonSize, kButtonSize));
    // Each item sits 52 points (44 plus an 8-point gap) further from the menu button. The step is
    // negative from a bottom corner, so the first item is at y − 52, the next at y − 104.
    double step = (kButtonSize + 8) * (bottom ? -1 : 1);
    int total = 0;
    for (size_t n = 0; n < items_.size(); ++n) {
        auto& item = items_[n];
        Rect f(x, y + step * double(n + 1), kButtonSize, kButtonSize);
        item.button->setFrame(f);
        item.button->setHidden(!open_);
        // The badge overhangs the button's top-right corner: its right edge is 6 points past the
        // button and its top 4 points above it.
        item.badge->setFrame(Rect(f.maxX() - 16, f.y() - 4, 22, 18));
        item.badge->setText(item.count > 0 ? countText(item.count) : std::string());
        item.badge->setHidden(!open_ || item.count == 0);
        total += item.count;
    }
    // Closed, the menu button shows what the items would.
    Rect m = menuButton_->frame();
    menuBadge_->setFrame(Rect(m.maxX() - 16, m.y() - 4, 22, 18));
    menuBadge_->setText(total > 0 ? countText(total) : std::string());
    // Shown only while closed and only when the sum is positive; a total of 120 reads "99+".
    menuBadge_->setHidden(open_ || total == 0);
}

std::shared_ptr<View> OverlayMenu::hitTest(Point point) {
    auto hit = View::hitTest(point);
    // Returning null for the menu's own area lets touches on empty space reach the views below.
    // Hits on subviews come back unchanged.
    return hit.get() == this ? nullptr : hit;
}

}  // namespace tdl
