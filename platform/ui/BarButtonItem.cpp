/*
 * Builds bar items that are a title or image button, a system item with a fixed title, a caller's
 * custom view, or a space. The item's Button is made lazily on the first button() or view() call;
 * later setters reach it through updateButton, which restyles and resizes it and asks its
 * superview for layout, and does nothing before the button exists. A tap on the button reaches
 * performAction through a weak pointer, and the action runs only while the item is enabled.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace tdl {

std::string systemItemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done:
            return "Done";
        case BarButtonSystemItem::Cancel:
            return "Cancel";
        case BarButtonSystemItem::Edit:
            return "Edit";
        case BarButtonSystemItem::Save:
            return "Save";
        case BarButtonSystemItem::Add:
            return "+";
        case BarButtonSystemItem::Compose:
            return "Compose";
        case BarButtonSystemItem::Reply:
            return "Reply";
        case BarButtonSystemItem::Action:
            return "Action";
        case BarButtonSystemItem::Organize:
            return "Organize";
        case BarButtonSystemItem::Bookmarks:
            return "Bookmarks";
        case BarButtonSystemItem::Search:
            return "Search";
        case BarButtonSystemItem::Refresh:
            return "Refresh";
        case BarButtonSystemItem::Stop:
            return "Stop";
        case BarButtonSystemItem::Camera:
            return "Camera";
        case BarButtonSystemItem::Trash:
            return "Trash";
        case BarButtonSystemItem::Play:
            return "Play";
        case BarButtonSystemItem::Pause:
            return "Pause";
        case BarButtonSystemItem::Rewind:
            return "Rewind";
        case BarButtonSystemItem::FastForward:
            return "Fast Forward";
        case BarButtonSystemItem::Undo:
            return "Undo";
        case BarButtonSystemItem::Redo:
            return "Redo";
        case BarButtonSystemItem::FlexibleSpace:
        case BarButtonSystemItem::FixedSpace:
        case BarButtonSystemItem::PageCurl:
            // Spaces and PageCurl show no title; the return after the switch covers values outside
            // the enumeration.
            return "";
    }
    return "";
}

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

// Done and Save get the Done style, every other system item Bordered; e.g. Cancel is Bordered with
// the title "Cancel", and FlexibleSpace is Bordered with an empty title.
BarButtonItem::BarButtonItem(BarButtonSystemItem item, Action action)
    : title_(systemItemTitle(item)),
      style_(item == BarButtonSystemItem::Done || item == BarButtonSystemItem::Save
                 ? BarButtonItemStyle::Done
                 : BarButtonItemStyle::Bordered),
      systemItem_(item),
      action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

BarButtonItem::~BarButtonItem() = default;

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style,
                                                        Action action) {
    return std::make_shared<BarButtonItem>(std::move(title), style, std::move(action));
}
std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem item, Action action) {
    return std::make_shared<BarButtonItem>(item, std::move(action));
}
std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    return std::make_shared<BarButtonItem>(std::move(view));
}
std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
    return std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace);
}
std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    // setWidth runs updateButton, which does nothing here because button() returns nullptr for
    // spaces, so no button ever exists.
    auto item = std::make_shared<BarButtonItem>(BarButtonSystemItem::FixedSpace);
    item->setWidth(width);
    return item;
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    updateButton();
}
void BarButtonItem::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    updateButton();
}
void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    updateButton();
}
void BarButtonItem::setWidth(double w) {
    width_ = w;
    updateButton();
}
void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
    // The old view is swapped out of its superview, if it has one, and the new view put into that
    // same superview; when the old view was not in a superview the new one is only stored.
    auto old = customView_;
    customView_ = std::move(view);
    if (old) {
        if (auto sup = old->superview()) {
            old->removeFromSuperview();
            if (customView_) sup->addSubview(customView_);
            sup->setNeedsLayout();
        }
    }
}
void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    updateButton();
}

void BarButtonItem::performAction() {
    if (!enabled_ || !action_) return;
    // protector keeps the item alive through the action when a shared pointer owns it, since the
    // action may drop the last outside reference.
    auto protector = weak_from_this().lock();
    auto action = action_;  // the action may replace itself
    action(*this);
}

std::shared_ptr<Button> BarButtonItem::button() {
    if (customView_ || isSpace()) return nullptr;
    // Made once; the custom-view and space checks come first, so those items never make a button.
    if (!button_) {
        button_ = std::make_shared<Button>(ButtonType::Custom);
        button_->titleLabel()->setFont(Font::boldSystemFont(12));
        button_->setTitleColor(Color::white());
        // The tap closure holds the item weakly: the item owns the button, so a strong capture
        // would keep both alive, and a tap after the item is gone does nothing.
        std::weak_ptr<BarButtonItem> weak = weak_from_this();
        button_->addTarget(
            this,
            [weak](Control&) {
                if (auto self = weak.lock()) self->performAction();
            },
            ControlEvent::TouchUpInside);
        updateButton();
    }
    return button_;
}

std::shared_ptr<View> BarButtonItem::view() {
    if (customView_) return customView_;
    return button();
}

void BarButtonItem::updateButton() {
    if (!button_) return;
    // An empty title is passed as nullopt, removing the button's stored title instead of storing
    // an empty string.
    button_->setTitle(title_.empty() ? std::nullopt : std::optional<std::string>(title_));
    button_->setImage(image_);
    button_->setEnabled(enabled_);
    button_->titleLabel()->setFont(style_ == BarButtonItemStyle::Done ? Font::boldSystemFont(12)
                                                                      : Font::systemFont(12));
    // Bordered and Done get a filled background with rounded corners, each in its own color; Plain
    // gets a clear background with square corners.
    if (style_ != BarButtonItemStyle::Plain) {
        button_->setBackgroundColor(style_ == BarButtonItemStyle::Done ? Color::rgba(0.2, 0.4, 0.8)
                                                                       : Color::whiteLevel(0.45));
        button_->setCornerRadius(5);
    } else {
        button_->setBackgroundColor(Color::clear());
        button_->setCornerRadius(0);
    }
    Size fit = button_->sizeThatFits({0, 0});
    // An explicit width wins; otherwise the fitted width plus 20, at least 44, e.g. fit 30 gives
    // 50 and fit 10 gives 44. Height is always 30 and the origin is kept.
    double w = width_ > 0 ? width_ : std::max(fit.width + 20, 44.0);
    Rect f = button_->frame();
    button_->setFrame(Rect(f.x(), f.y(), w, 30));
    if (auto sup = button_->superview()) sup->setNeedsLayout();
}

}  // namespace tdl
