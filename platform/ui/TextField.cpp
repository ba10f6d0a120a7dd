/*
 * Implements the field's setters, its editing transitions and the entry points for user edits.
 * Each setter skips equal values and reports a ViewChange to the view observer.
 * becomeFirstResponder and resignFirstResponder share the file-level g_handingOver flag, so a
 * field that loses focus to another field leaves the keyboard up. All user edits that change
 * characters go through replaceCharactersFromUser, which clamps the range, asks the delegate and
 * then sends EditingChanged and the change notification. Each entry point locks a strong reference
 * to the field first, so a delegate or action that drops the last owner cannot destroy it
 * mid-call.
 */
#include "platform/ui/TextField.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"

namespace tdl {

namespace {
// True while a field resigns only because another one takes over: the
// keyboard stays up, so no hide notifications.
bool g_handingOver = false;
}  // namespace

TextField::TextField() {
    // Only this constructor sets vertical centring; the frame constructor keeps Control's default.
    setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

TextField::TextField(Rect frame) : Control(frame) {}

TextField::~TextField() {
    // A field that goes away while editing must not leave the keyboard up.
    // Its weak first-responder link has already expired here; another
    // responder that took over would be there instead.
    auto& app = Application::shared();
    // Runs only when nothing holds first responder now, so a responder that has already taken over
    // keeps the keyboard.
    if (editing_ && !app.firstResponder()) {
        app.setFirstResponder({});
        app.hideKeyboard();
    }
}

void TextField::setText(std::string text) {
    // Cleaned before the comparison, so text that is equal once cleaned sends no change.
    text = validUTF8(text);  // GTK takes UTF-8 only
    if (text == text_) return;
    text_ = std::move(text);
    notifyChanged(ViewChange::Content);
}

void TextField::setPlaceholder(std::string p) {
    p = validUTF8(p);
    if (p == placeholder_) return;
    placeholder_ = std::move(p);
    notifyChanged(ViewChange::Content);
}

void TextField::setFont(Font f) {
    if (f == font_) return;
    font_ = std::move(f);
    notifyChanged(ViewChange::Content);
}

void TextField::setTextColor(Color c) {
    if (c == textColor_) return;
    textColor_ = c;
    notifyChanged(ViewChange::Content);
}

void TextField::setTextAlignment(TextAlignment a) {
    if (a == alignment_) return;
    alignment_ = a;
    notifyChanged(ViewChange::Content);
}

void TextField::setBorderStyle(TextBorderStyle s) {
    if (s == borderStyle_) return;
    borderStyle_ = s;
    notifyChanged(ViewChange::Content);
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
    if (m == clearButtonMode_) return;
    clearButtonMode_ = m;
    notifyChanged(ViewChange::Content);
}

void TextField::setBackground(std::shared_ptr<Image> image) {
    // No equality check here: setting the same image again still notifies.
    background_ = std::move(image);
    notifyChanged(ViewChange::Content);
}

void TextField::setKeyboardType(KeyboardType t) {
    if (t == keyboardType_) return;
    keyboardType_ = t;
    // Keyboard traits report Other rather than Content.
    notifyChanged(ViewChange::Other);
}

void TextField::setReturnKeyType(ReturnKeyType t) {
    if (t == returnKeyType_) return;
    returnKeyType_ = t;
    notifyChanged(ViewChange::Other);
}

void TextField::setSecureTextEntry(bool on) {
    if (on == secure_) return;
    secure_ = on;
    notifyChanged(ViewChange::Content);
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    // The old side view is released only when it is replaced by a different one; adoptHelperView
    // ignores a view that is already registered.
    if (leftView_ && leftView_ != v) releaseHelperView(leftView_);
    leftView_ = std::move(v);
    if (leftView_) adoptHelperView(leftView_);
    notifyChanged(ViewChange::Content);
}

void TextField::setLeftViewMode(TextFieldViewMode m) {
    if (m == leftViewMode_) return;
    leftViewMode_ = m;
    notifyChanged(ViewChange::Content);
}

void TextField::setRightView(std::shared_ptr<View> v) {
    if (rightView_ && rightView_ != v) releaseHelperView(rightView_);
    rightView_ = std::move(v);
    if (rightView_) adoptHelperView(rightView_);
    notifyChanged(ViewChange::Content);
}

void TextField::setRightViewMode(TextFieldViewMode m) {
    if (m == rightViewMode_) return;
    rightViewMode_ = m;
    notifyChanged(ViewChange::Content);
}

bool TextField::modeVisible(TextFieldViewMode m) const {
    switch (m) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::WhileEditing:
            return editing_;
        case TextFieldViewMode::UnlessEditing:
            return !editing_;
        case TextFieldViewMode::Always:
            return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

bool TextField::canBecomeFirstResponder() const {
    return isEnabled() && isUserInteractionEnabled();
}

bool TextField::becomeFirstResponder() {
    auto& app = Application::shared();
    // Already focused: succeeds without asking the delegate again.
    if (app.firstResponder().get() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // A field not owned by a shared_ptr cannot become first responder.
    auto keep = weak_from_this().lock();
    if (!keep) return false;
    auto d = delegate();
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (auto current = app.firstResponder()) {
        // The flag is raised only around the outgoing responder's resign, so that field skips
        // hiding the keyboard.
        g_handingOver = true;
        bool ok = current->resignFirstResponder();
        g_handingOver = false;
        // If the current responder refuses to resign, this field does not begin editing and its
        // delegate is not told.
        if (!ok) return false;
    }
    app.setFirstResponder(weakResponder());
    editing_ = true;
    // This clearing asks no delegate question and sends no EditingChanged.
    if (clearsOnBeginEditing_ && !text_.empty()) {
        text_.clear();
        notifyChanged(ViewChange::Content);
    }
    notifyChanged(ViewChange::State);
    if (d) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidBeginEditingNotification", {}, this);
    // Checked again because the delegate or an action may have moved focus elsewhere; the keyboard
    // is shown only while this field still holds it.
    if (!app.isKeyboardVisible() && app.firstResponder().get() == this) app.showKeyboard();
    return true;
}

bool TextField::resignFirstResponder() {
    auto& app = Application::shared();
    // A field that is not first responder just drops its editing flag and succeeds, with no
    // events.
    if (app.firstResponder().get() != this) {
        editing_ = false;
        return true;
    }
    auto keep = weak_from_this().lock();
    auto d = delegate();
    if (d && !d->textFieldShouldEndEditing(*this)) return false;
    // Read and cleared at once, so a later resign in a callback does not inherit the hand-over.
    bool handingOver = g_handingOver;
    g_handingOver = false;
    app.setFirstResponder({});
    editing_ = false;
    notifyChanged(ViewChange::State);
    if (d) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidEndEditingNotification", {}, this);
    // Skipped when handing over, or when a callback has already given first responder to someone
    // else.
    if (!handingOver && !app.firstResponder()) app.hideKeyboard();
    return true;
}

bool TextField::replaceCharactersFromUser(TextRange range, const std::string& replacement) {
    auto keep = weak_from_this().lock();
    // When editing cannot begin, the Content notification makes a mirror that already shows the
    // typed text go back to the field's text.
    if (!editing_ && !becomeFirstResponder()) {
        notifyChanged(ViewChange::Content);
        return false;
    }
    // Clamped in bytes: with text "abc", range {5,2} becomes {3,0} (an append) and {1,10} becomes
    // {1,2}.
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, replacement)) {
        // A mirror that already shows the typed text goes back to ours.
        notifyChanged(ViewChange::Content);
        return false;
    }
    // Byte-based replace; the range is not moved to character boundaries here.
    text_.replace(range.location, range.length, replacement);
    notifyChanged(ViewChange::Content);
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", {}, this);
    return true;
}

bool TextField::typeText(const std::string& text) {
    // An empty range at the end, so a delegate sees a pure insertion.
    return replaceCharactersFromUser(TextRange{text_.size(), 0}, text);
}

bool TextField::setTextFromUser(const std::string& text) {
    // Unchanged text succeeds without beginning editing.
    if (text == text_) return true;
    // The smallest changed span, so a delegate sees what a keystroke would give.
    size_t pre = 0;
    while (pre < text_.size() && pre < text.size() && text_[pre] == text[pre]) ++pre;
    // The suffix may not overlap the prefix. For old "abc" and new "abXc": pre is 2, suf is 1, so
    // the range is {2,0} and the replacement is "X".
    size_t suf = 0;
    while (suf < text_.size() - pre && suf < text.size() - pre &&
           text_[text_.size() - 1 - suf] == text[text.size() - 1 - suf])
        ++suf;
    // Keep the span on UTF-8 character boundaries.
    auto isCont = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // Both ends back off while they sit on a continuation byte of either text. For example, "é" to
    // "è" shares the lead byte, so pre drops from 1 to 0 and the whole character is replaced.
    while (pre > 0 &&
           ((pre < text_.size() && isCont(text_[pre])) || (pre < text.size() && isCont(text[pre]))))
        --pre;
    while (suf > 0 && (isCont(text_[text_.size() - suf]) || isCont(text[text.size() - suf]))) --suf;
    TextRange range{pre, text_.size() - pre - suf};
    return replaceCharactersFromUser(range, text.substr(pre, text.size() - pre - suf));
}

bool TextField::clearFromUser() {
    auto keep = weak_from_this().lock();
    // The delegate is asked even when the text is already empty, and editing need not be active.
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    if (text_.empty()) return true;
    text_.clear();
    notifyChanged(ViewChange::Content);
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", {}, this);
    return true;
}

bool TextField::returnKeyFromUser() {
    auto keep = weak_from_this().lock();
    bool answer = true;
    if (auto d = delegate()) answer = d->textFieldShouldReturn(*this);
    if (!answer) return false;
    // Decided before the actions run, so an action that removes its own registration still gets
    // the resign.
    bool resign = hasActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    // The resign's result is ignored; the method returns true either way.
    if (resign) resignFirstResponder();
    return true;
}

bool TextField::tap() {
    // A disabled field neither runs Control::tap nor begins editing.
    if (!isEnabled()) return false;
    auto keep = weak_from_this().lock();
    Control::tap();
    return becomeFirstResponder();
}

Size TextField::sizeThatFits(Size size) const {
    // Example: a line height of 20.3 rounds up to 21, giving 31 for RoundedRect, 27 for Line or
    // Bezel and 21 with no border; the width passes through unchanged.
    double h = std::ceil(font_.lineHeight());
    if (borderStyle_ == TextBorderStyle::RoundedRect)
        h += 10;
    else if (borderStyle_ != TextBorderStyle::None)
        h += 6;
    return {size.width, h};
}

}  // namespace tdl
