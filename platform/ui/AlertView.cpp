/*
 * Builds, lays out and drives a modal alert. The constructor creates the title and message labels
 * and the buttons, and every content change calls relayout. relayout stacks labels, fields and
 * buttons from top to bottom and resizes the view around its centre. show adds the alert to the
 * overlay through AlertLayer and marks it visible. A press goes to buttonPressedFromUser, which
 * tells the delegate and the handler, then dismissWithClickedButtonIndex removes the alert. show
 * needs the alert to be owned by a shared_ptr.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/AlertLayer.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {
constexpr double kInset = 12;
// Every label, field and full-width button uses this width; two side-by-side buttons split it.
constexpr double kInner = AlertView::Width - 2 * kInset;  // 260
constexpr double kButtonHeight = 43;
constexpr double kFieldHeight = 29;
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, Width, 120)),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(std::move(delegate)) {
    setBackgroundColor(Color::rgba(0.05, 0.12, 0.33, 0.92));
    setCornerRadius(10);
    setBorderWidth(2);
    setBorderColor(Color::white());
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setText(title_);
    addSubview(titleLabel_);
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setFont(Font::systemFont(15));
    messageLabel_->setTextColor(Color::white());
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setBackgroundColor(Color::clear());
    messageLabel_->setText(message_);
    addSubview(messageLabel_);
    if (cancelButtonTitle) {
        // The cancel button is added first, so when a cancel title is given it gets index 0 and
        // the other titles follow from 1.
        cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
    relayout();
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
    relayout();
}

void AlertView::setMessage(std::string message) {
    message_ = std::move(message);
    messageLabel_->setText(message_);
    relayout();
}

int AlertView::addButtonWithTitle(std::string title) {
    auto b = std::make_shared<Button>(ButtonType::Custom);
    b->setTitle(std::move(title));
    b->setTitleColor(Color::white());
    b->titleLabel()->setFont(Font::boldSystemFont(17));
    b->setBackgroundColor(Color::whiteLevel(1, 0.2));
    b->setCornerRadius(6);
    // Made in the constructor too, so the button finds its alert when pressed.
    int index = buttons_.add(*this, b, [](Control& sender, int pressed) {
        // The press is forwarded with the index ButtonColumn gave the button; when no AlertView
        // superview is found the press is dropped.
        if (auto owner = sender.superviewOfType<AlertView>()) owner->buttonPressedFromUser(pressed);
    });
    relayout();
    return index;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return buttons_.titleAt(index);
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int index) const {
    return buttons_.at(index);
}

void AlertView::setCancelButtonIndex(int index) {
    cancelIndex_ = buttons_.indexOrNone(index);
    // Relayout is needed because the cancel index decides where each button is placed.
    relayout();
}

int AlertView::firstOtherButtonIndex() const {
    return buttons_.firstIndexExcept({cancelIndex_});
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    // Any change of style discards the existing fields, with whatever was typed into them, and
    // builds new ones.
    for (auto& f : fields_) f->removeFromSuperview();
    fields_.clear();
    // Default has no field, LoginAndPasswordInput has two, and the secure and plain styles have
    // one each.
    int count =
        style == AlertViewStyle::Default ? 0 : (style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1);
    for (int i = 0; i < count; ++i) {
        auto f = std::make_shared<TextField>(Rect(kInset, 0, kInner, kFieldHeight));
        f->setBorderStyle(TextBorderStyle::Line);
        f->setBackgroundColor(Color::white());
        f->setKeyboardAppearance(KeyboardAppearance::Alert);
        // Only the single SecureTextInput field, or the password field at index 1 of the login
        // style, hides its text.
        bool secure = style == AlertViewStyle::SecureTextInput ||
                      (style == AlertViewStyle::LoginAndPasswordInput && i == 1);
        f->setSecureTextEntry(secure);
        if (style == AlertViewStyle::LoginAndPasswordInput) f->setPlaceholder(i == 0 ? "Login" : "Password");
        fields_.push_back(f);
        addSubview(f);
    }
    relayout();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
    // Out-of-range indexes, which include every index under the Default style, give nullptr.
    if (index < 0 || index >= static_cast<int>(fields_.size())) return nullptr;
    return fields_[index];
}

void AlertView::relayout() {
    // y is the running top edge: a 15-point top margin, then each block adds its height plus a
    // gap.
    double y = 15;
    if (!title_.empty()) {
        // The height comes from the font's size for the text wrapped at the inner width, so a long
        // title makes the alert taller.
        double h = titleLabel_->font().sizeOfText(title_, kInner).height;
        titleLabel_->setFrame(Rect(kInset, y, kInner, h));
        y += h + 6;
    } else {
        // An empty title still gets a zero-height frame at the current y and adds no gap.
        titleLabel_->setFrame(Rect(kInset, y, kInner, 0));
    }
    if (!message_.empty()) {
        double h = messageLabel_->font().sizeOfText(message_, kInner).height;
        messageLabel_->setFrame(Rect(kInset, y, kInner, h));
        y += h + 8;
    } else {
        messageLabel_->setFrame(Rect(kInset, y, kInner, 0));
    }
    for (auto& f : fields_) {
        f->setFrame(Rect(kInset, y, kInner, kFieldHeight));
        y += kFieldHeight + 6;
    }
    int n = numberOfButtons();
    if (n == 2) {
        // Side by side, the cancel button on the left.
        int left = cancelIndex_ == 1 ? 1 : 0;
        // Each button is (260 - 6) / 2 = 127 wide; the left one sits at x 12 and the right one at
        // 12 + 127 + 6 = 145.
        double w = (kInner - 6) / 2;
        buttons_[left]->setFrame(Rect(kInset, y, w, kButtonHeight));
        buttons_[1 - left]->setFrame(Rect(kInset + w + 6, y, w, kButtonHeight));
        y += kButtonHeight;
    } else if (n > 0) {
        // One above the other, the cancel button at the bottom.
        for (int i = 0; i < n; ++i) {
            // The cancel button is skipped here and placed below all the others.
            if (i == cancelIndex_) continue;
            buttons_[i]->setFrame(Rect(kInset, y, kInner, kButtonHeight));
            y += kButtonHeight + 8;
        }
        if (cancelIndex_ >= 0) {
            buttons_[cancelIndex_]->setFrame(Rect(kInset, y, kInner, kButtonHeight));
            y += kButtonHeight + 8;
        }
        // This takes off the gap added after the last button, so the bottom margin is exactly 15.
        y -= 8;
    }
    double height = y + 15;
    // The new frame keeps the current centre: a height of 200 centred at y 300 gives a top edge at
    // 200.
    if (frameHeight() != height || frameWidth() != Width) {
        Point c = center();
        setFrame(Rect(c.x - Width / 2, c.y - height / 2, Width, height));
    }
}

void AlertView::layoutSubviews() {
    relayout();
}

void AlertView::show() {
    if (visible_) return;
    // weak_from_this locks only when the alert is owned by a shared_ptr, and the overlay layer
    // needs that pointer to hold the alert.
    auto self = std::static_pointer_cast<AlertView>(weak_from_this().lock());
    if (!self) {
        logLine("AlertView \"%s\": only alerts made with make_shared can be shown", title_.c_str());
        return;
    }
    // A null view always resolves to the key window.
    Window* window = AlertLayer::windowFor(nullptr);
    if (!window) {
        logLine("AlertView \"%s\": no window to show it in", title_.c_str());
        return;
    }
    if (auto d = delegate_.lock()) d->willPresentAlertView(*this);
    // Laying out first gives the final height, so the centring below puts the alert in the middle
    // of the window.
    relayout();
    Rect wb = window->bounds();
    setCenter({wb.width() / 2, wb.height() / 2});
    // Stays centred when the window turns.
    setAutoresizingMask(Autoresizing::FlexibleAllMargins);
    backdrop_ = AlertLayer::show(*window, self);
    visible_ = true;
    // The first field takes focus so that typing goes to it at once.
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
    if (auto d = delegate_.lock()) d->didPresentAlertView(*this);
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex, bool) {
    if (!visible_) return;
    // self keeps the alert alive through the delegate calls and the removal from the layer, which
    // may drop its last other owner.
    auto self = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
    if (!visible_) return;  // the delegate dismissed it meanwhile
    // Clearing visible_ before the remaining calls makes any nested dismissal or press return at
    // once.
    visible_ = false;
    endEditing(true);
    AlertLayer::remove(self, backdrop_);
    backdrop_.reset();
    if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}

void AlertView::buttonPressedFromUser(int buttonIndex) {
    // Presses that arrive while the alert is hidden, or that carry an index outside the buttons,
    // are ignored.
    if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    auto self = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, buttonIndex);
    if (handler_) {
        // Running a copy lets the handler call setHandler without destroying the function that is
        // running.
        auto h = handler_;
        h(*this, buttonIndex);
    }
    // Dismissal always follows; if a callback already dismissed the alert, visible_ is false and
    // this call returns.
    dismissWithClickedButtonIndex(buttonIndex, true);
}

}  // namespace tdl
