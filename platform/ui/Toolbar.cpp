/*
 * Lays out a toolbar's items in one row. setItems replaces the subviews with the views of the new
 * items. layoutSubviews sums the fixed widths and splits the remaining room equally over flexible
 * spaces. The background comes from the tint when one is set, otherwise from the bar style.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>

#include "platform/ui/BarButtonItem.h"

namespace tdl {

namespace {
constexpr double kMargin = 6;
constexpr double kSpacing = 8;
}  // namespace

// Background is set at construction, before any style or tint call.
Toolbar::Toolbar() : View(Rect(0, 0, 320, Height)) {
    refreshLook();
}
Toolbar::Toolbar(Rect frame) : View(frame) {
    refreshLook();
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // Only views still inside this toolbar are removed; an item view moved elsewhere stays where
    // it is.
    for (auto& v : shown_) {
        if (v->superview().get() == this) v->removeFromSuperview();
    }
    shown_.clear();
    items_ = std::move(items);
    for (auto& item : items_) {
        if (auto v = item->view()) {
            addSubview(v);
            shown_.push_back(v);
        }
    }
    // Laid out at once rather than waiting for the layout pass.
    layoutSubviews();
}

void Toolbar::setBarStyle(BarStyle s) {
    barStyle_ = s;
    refreshLook();
}

void Toolbar::setTintColor(std::optional<Color> c) {
    tint_ = c;
    refreshLook();
}

void Toolbar::refreshLook() {
    // A tint overrides the bar style.
    if (tint_) {
        setBackgroundColor(*tint_);
    } else if (barStyle_ == BarStyle::Default) {
        setBackgroundColor(Color::rgba(0.43, 0.52, 0.64));
    } else {
        setBackgroundColor(Color::black().withAlpha(barStyle_ == BarStyle::BlackTranslucent ? 0.7 : 1.0));
    }
}

void Toolbar::layoutSubviews() {
    double fixed = 0;
    int flexible = 0, count = 0;
    for (auto& item : items_) {
        ++count;
        if (item->isFlexibleSpace()) {
            ++flexible;
        } else if (item->isFixedSpace()) {
            fixed += item->width();
        } else if (auto v = item->view()) {
            fixed += v->frameWidth();
        }
    }
    // Example: width 320 with items button(50), flexible, button(60) gives fixed 110, count 3,
    // room 320-12-110-16 = 182. The buttons land at x 6 and 254, and the second ends at 314, one
    // margin from the edge.
    double room = frameWidth() - 2 * kMargin - fixed - kSpacing * std::max(0, count - 1);
    // A negative room gives flexible spaces zero width, and items may then run past the edge.
    double flexWidth = flexible > 0 ? std::max(0.0, room / flexible) : 0;
    double x = kMargin;
    for (auto& item : items_) {
        if (item->isFlexibleSpace()) {
            x += flexWidth + kSpacing;
        } else if (item->isFixedSpace()) {
            x += item->width() + kSpacing;
        } else if (auto v = item->view()) {
            // Vertically centred in the bar.
            v->setFrameOrigin({x, (frameHeight() - v->frameHeight()) / 2});
            x += v->frameWidth() + kSpacing;
        }
    }
}

}  // namespace tdl
