/*
 * Builds a column of buttons under a wrapping title label, shows it through AlertLayer, and turns
 * a press into delegate and handler calls followed by a dismissal. Buttons live in a ButtonColumn,
 * and each press finds its sheet by walking up the superviews to buttonPressedFromUser. Each
 * change to the buttons, the cancel or destructive index, or the style goes through refreshLook,
 * which recolours every button and then lays the sheet out again. showInView needs the sheet to be
 * owned by a shared_ptr, since AlertLayer is handed a strong pointer to it.
 */
#include "platform/ui/ActionSheet.h"

#include <algorithm>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertLayer.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {
constexpr double kInset = 20;
constexpr double kButtonHeight = 44;
constexpr double kSpacing = 8;
constexpr double kTabletWidth = 272;
}  // namespace

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, 320, 100)), title_(std::move(title)), delegate_(std::move(delegate)) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(13));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setText(title_);
    addSubview(titleLabel_);
    // The order gives the destructive button index 0 and the cancel button the last index:
    // destructive "Delete", others "A" and "B", cancel "Cancel" give 0, 1, 2, 3.
    if (destructiveButtonTitle) destructiveIndex_ = addButtonWithTitle(*destructiveButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
    refreshLook();
}

ActionSheet::~ActionSheet() = default;

void ActionSheet::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
    relayout(frameWidth());
}

int ActionSheet::addButtonWithTitle(std::string title) {
    auto b = std::make_shared<Button>(ButtonType::Custom);
    b->setTitle(std::move(title));
    b->titleLabel()->setFont(Font::boldSystemFont(19));
    b->setCornerRadius(8);
    // Made in the constructor too, so the button finds its sheet when pressed.
    int index = buttons_.add(*this, b, [](Control& sender, int pressed) {
        if (auto owner = sender.superviewOfType<ActionSheet>()) owner->buttonPressedFromUser(pressed);
    });
    refreshLook();
    return index;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return buttons_.titleAt(index);
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(int index) const {
    return buttons_.at(index);
}

void ActionSheet::setCancelButtonIndex(int index) {
    cancelIndex_ = buttons_.indexOrNone(index);
    refreshLook();
}

void ActionSheet::setDestructiveButtonIndex(int index) {
    destructiveIndex_ = buttons_.indexOrNone(index);
    refreshLook();
}

int ActionSheet::firstOtherButtonIndex() const {
    return buttons_.firstIndexExcept({cancelIndex_, destructiveIndex_});
}

void ActionSheet::setActionSheetStyle(ActionSheetStyle style) {
    style_ = style;
    refreshLook();
}

void ActionSheet::refreshLook() {
    // Automatic and Default both take the light blue-grey look; only the two black styles are
    // dark.
    bool dark = style_ == ActionSheetStyle::BlackTranslucent || style_ == ActionSheetStyle::BlackOpaque;
    double alpha = style_ == ActionSheetStyle::BlackTranslucent ? 0.8 : 1.0;
    setBackgroundColor(dark ? Color::black().withAlpha(alpha) : Color::rgba(0.35, 0.4, 0.5, 0.95));
    titleLabel_->setTextColor(dark ? Color::lightGray() : Color::white());
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto& b = buttons_[i];
        if (i == destructiveIndex_) {
            b->setBackgroundColor(Color::rgba(0.8, 0.1, 0.1));
            b->setTitleColor(Color::white());
        } else if (i == cancelIndex_) {
            b->setBackgroundColor(Color::whiteLevel(0.2));
            b->setTitleColor(Color::white());
        } else {
            b->setBackgroundColor(Color::whiteLevel(0.95));
            b->setTitleColor(Color::black());
        }
    }
    relayout(frameWidth());
}

void ActionSheet::relayout(double width) {
    // Example: a width of 320 leaves 280 for the label and the buttons, and a width under 40
    // leaves 0.
    double inner = std::max(0.0, width - 2 * kInset);
    double y = 10;
    if (!title_.empty()) {
        double h = titleLabel_->font().sizeOfText(title_, inner).height;
        titleLabel_->setFrame(Rect(kInset, y, inner, h));
        y += h + 10;
    } else {
        titleLabel_->setFrame(Rect(kInset, y, inner, 0));
    }
    // The cancel button is skipped here so that it always comes last, whatever its index.
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i == cancelIndex_) continue;
        buttons_[i]->setFrame(Rect(kInset, y, inner, kButtonHeight));
        y += kButtonHeight + kSpacing;
    }
    if (cancelIndex_ >= 0) {
        y += kSpacing;  // the cancel button stands apart
        buttons_[cancelIndex_]->setFrame(Rect(kInset, y, inner, kButtonHeight));
        y += kButtonHeight + kSpacing;
    }
    // The last button's trailing spacing is replaced by a 10-point bottom margin. Example: a title
    // 16 high, two buttons and a cancel button: y goes 10, 36, 88, 140, the cancel button sits at
    // 148, y ends at 200, and the height is 202.
    double height = y + 10 - kSpacing;
    // Only resizes when the size actually changed.
    if (frameHeight() != height || frameWidth() != width) setFrameSize({width, height});
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
    if (visible_) return;
    auto self = std::static_pointer_cast<ActionSheet>(weak_from_this().lock());
    if (!self) {
        logLine("ActionSheet \"%s\": only sheets made with make_shared can be shown", title_.c_str());
        return;
    }
    Window* window = AlertLayer::windowFor(view.get());
    if (!window) {
        logLine("ActionSheet \"%s\": no window to show it in", title_.c_str());
        return;
    }
    if (auto d = delegate_.lock()) d->willPresentActionSheet(*this);
    Rect wb = window->bounds();
    if (Device::current().isTablet()) {
        relayout(kTabletWidth);
        // On a tablet the sheet centres on the view's rect in window coordinates when the view is
        // in that window, else on the window itself. The clamp keeps it inside: on a 768-wide
        // window, a centre of 700 gives 564, which is cut down to 496.
        Rect area = view && view->window() == window ? view->convertRectToView(view->bounds(), nullptr) : wb;
        double x = std::clamp(area.x() + area.width() / 2 - kTabletWidth / 2, 0.0,
                              std::max(0.0, wb.width() - kTabletWidth));
        double y = std::clamp(area.y() + area.height() / 2 - frameHeight() / 2, 0.0,
                              std::max(0.0, wb.height() - frameHeight()));
        setFrameOrigin({x, y});
        setAutoresizingMask(Autoresizing::FlexibleAllMargins);
    } else {
        relayout(wb.width());
        setFrameOrigin({0, wb.height() - frameHeight()});
        setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    }
    backdrop_ = AlertLayer::show(*window, self);
    if (Device::current().isTablet()) {
        // Beside the sheet is its cancel button on a tablet.
        std::weak_ptr<ActionSheet> weak = self;
        // The capture is weak because backdrop_ keeps the backdrop alive; a strong capture would
        // make the sheet and its backdrop keep each other alive. A tap calls actionSheetCancel,
        // then presses the cancel button, or dismisses with index -1 when there is none.
        backdrop_->onTap = [weak] {
            auto me = weak.lock();
            if (!me) return;
            if (auto d = me->delegate()) d->actionSheetCancel(*me);
            if (me->cancelIndex_ >= 0)
                me->buttonPressedFromUser(me->cancelIndex_);
            else
                me->dismissWithClickedButtonIndex(-1, true);
        };
    }
    visible_ = true;
    if (auto d = delegate_.lock()) d->didPresentActionSheet(*this);
}

void ActionSheet::dismissWithClickedButtonIndex(int buttonIndex, bool) {
    if (!visible_) return;
    // The local strong pointer keeps the sheet alive through the delegate callbacks, even if one
    // of them drops its last other owner.
    auto self = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
    // Checked again because the will-dismiss callback may itself dismiss the sheet; without it the
    // backdrop removal and the did-dismiss call would run twice.
    if (!visible_) return;
    visible_ = false;
    AlertLayer::remove(self, backdrop_);
    backdrop_.reset();
    if (auto d = delegate_.lock()) d->actionSheetDidDismissWithButtonIndex(*this, buttonIndex);
}

void ActionSheet::buttonPressedFromUser(int buttonIndex) {
    // Presses that come while the sheet is hidden, or with an index outside the buttons, are
    // ignored.
    if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    auto self = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, buttonIndex);
    if (handler_) {
        // The handler is run from a copy, so it can call setHandler during the call without
        // destroying the function that is running.
        auto h = handler_;
        h(*this, buttonIndex);
    }
    dismissWithClickedButtonIndex(buttonIndex, true);
}

}  // namespace tdl
