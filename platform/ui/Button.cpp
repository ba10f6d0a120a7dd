/*
 * Implements a control whose title, title color, shadow color, image and background image are kept
 * per control-state bitmask and read through a fallback order of states. Setters store or erase
 * one state's entry and announce a content change; the current getters look up the control's
 * present state. The enabled, highlighted and selected setters refresh the title label, since a
 * state change can change which title applies, and sizeThatFits derives a size from the current
 * title, image and background image.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {
// States tried for a lookup: the exact state, then without highlighted or
// selected (selected+highlighted falls back to selected), then normal.
std::vector<unsigned> fallbacks(unsigned state) {
    // Example: Highlighted|Selected tries that exact state, then Selected, then Normal;
    // Disabled|Selected tries itself, Disabled, then Normal; plain Highlighted goes straight from
    // itself to Normal.
    std::vector<unsigned> order{state};
    if ((state & ControlState::Highlighted) && (state & ControlState::Selected))
        order.push_back(ControlState::Selected);
    if (state & ControlState::Disabled) order.push_back(ControlState::Disabled);
    order.push_back(ControlState::Normal);
    return order;
}
}  // namespace

template <class T>
T Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    for (unsigned s : fallbacks(state)) {
        auto it = m.find(s);
        if (it != m.end()) return it->second;
    }
    // No tried state has an entry: a value-initialized T, an empty pointer for images.
    return T{};
}

Button::Button(ButtonType type) : Button(Rect(), type) {}

Button::Button(Rect frame, ButtonType type)
    : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::boldSystemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    adoptHelperView(titleLabel_);
    setOpaque(false);
    // RoundedRect and System share the title colors; only RoundedRect gets the white background,
    // corner radius and border. Other types start with a white normal title.
    if (type == ButtonType::RoundedRect || type == ButtonType::System) {
        setTitleColor(Color::rgba(0.196, 0.310, 0.522), ControlState::Normal);
        setTitleColor(Color::white(), ControlState::Highlighted);
        setBackgroundColor(type == ButtonType::RoundedRect ? Color::white() : Color::clear());
        if (type == ButtonType::RoundedRect) {
            setCornerRadius(9);
            setBorderWidth(1);
            setBorderColor(Color::lightGray());
        }
    } else {
        setTitleColor(Color::white(), ControlState::Normal);
    }
    if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight ||
        type == ButtonType::InfoDark || type == ButtonType::ContactAdd) {
        // These icon types take their fixed 18x19 size from sizeThatFits at once.
        setFrameSize(sizeThatFits({}));
        setShowsTouchWhenHighlighted(true);
    }
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    return std::make_shared<Button>(type);
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title) {
        *title = validUTF8(*title);  // GTK takes UTF-8 only
        // Compared after conversion, so setting the same text again returns early without a change
        // notification, as does removing a state that holds no title.
        auto it = titles_.find(state);
        if (it != titles_.end() && it->second == *title) return;
        titles_[state] = std::move(*title);
    } else if (!titles_.erase(state)) {
        return;
    }
    // The label shows the title for the present state, which may come from a fallback state rather
    // than the one just set.
    titleLabel_->setText(currentTitle());
    notifyChanged(ViewChange::Content);
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    for (unsigned s : fallbacks(state)) {
        auto it = titles_.find(s);
        if (it != titles_.end()) return it->second;
    }
    return std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    // Colors, shadows and images notify even when the stored value is unchanged, unlike titles and
    // insets.
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    notifyChanged(ViewChange::Content);
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
    for (unsigned s : fallbacks(state)) {
        auto it = titleColors_.find(s);
        if (it != titleColors_.end()) return it->second;
    }
    return std::nullopt;
}

void Button::setTitleShadowColor(std::optional<Color> color, unsigned state) {
    if (color)
        titleShadowColors_[state] = *color;
    else
        titleShadowColors_.erase(state);
    notifyChanged(ViewChange::Content);
}

std::optional<Color> Button::titleShadowColorForState(unsigned state) const {
    for (unsigned s : fallbacks(state)) {
        auto it = titleShadowColors_.find(s);
        if (it != titleShadowColors_.end()) return it->second;
    }
    return std::nullopt;
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    notifyChanged(ViewChange::Content);
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    return lookup(images_, state);
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    if (image)
        backgroundImages_[state] = std::move(image);
    else
        backgroundImages_.erase(state);
    notifyChanged(ViewChange::Content);
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state);
}

std::string Button::currentTitle() const {
    return titleForState(state()).value_or(std::string());
}

Color Button::currentTitleColor() const {
    return titleColorForState(state()).value_or(Color::white());
}

std::optional<Color> Button::currentTitleShadowColor() const {
    return titleShadowColorForState(state());
}

std::shared_ptr<Image> Button::currentImage() const {
    return imageForState(state());
}

std::shared_ptr<Image> Button::currentBackgroundImage() const {
    return backgroundImageForState(state());
}

void Button::setContentEdgeInsets(EdgeInsets i) {
    if (i == contentInsets_) return;
    contentInsets_ = i;
    notifyChanged(ViewChange::Content);
}

void Button::setTitleEdgeInsets(EdgeInsets i) {
    if (i == titleInsets_) return;
    titleInsets_ = i;
    notifyChanged(ViewChange::Content);
}

void Button::setImageEdgeInsets(EdgeInsets i) {
    if (i == imageInsets_) return;
    imageInsets_ = i;
    notifyChanged(ViewChange::Content);
}

// The state changes the current title; keep the title label in step.
void Button::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    titleLabel_->setText(currentTitle());
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    titleLabel_->setText(currentTitle());
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    titleLabel_->setText(currentTitle());
}

Size Button::sizeThatFits(Size) const {
    if (type_ == ButtonType::DetailDisclosure || type_ == ButtonType::InfoLight ||
        type_ == ButtonType::InfoDark || type_ == ButtonType::ContactAdd)
        return {18, 19};
    // A non-empty title takes the font's line height as its height; width sums title, image and
    // left/right content insets, height takes the taller of title and image plus top/bottom
    // insets, and title and image edge insets do not count.
    Size title = titleLabel_->font().sizeOfText(currentTitle());
    if (!currentTitle().empty()) title.height = titleLabel_->font().lineHeight();
    Size image = currentImage() ? currentImage()->size() : Size{};
    double w = title.width + image.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(title.height, image.height) + contentInsets_.top + contentInsets_.bottom;
    // A background image only enlarges the size: content 41x18 with a 60x30 background gives
    // 60x30, and the result is rounded up, so a width of 40.2 becomes 41.
    if (auto bg = currentBackgroundImage()) {
        w = std::max(w, bg->size().width);
        h = std::max(h, bg->size().height);
    }
    return {std::ceil(w), std::ceil(h)};
}

}  // namespace tdl
