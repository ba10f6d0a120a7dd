#pragma once
// A one-line editable text field with a placeholder, clear button, keyboard
// traits and a delegate asked before and told after editing steps.
//
// Editing order: becomeFirstResponder asks textFieldShouldBeginEditing, then
// tells textFieldDidBeginEditing, sends EditingDidBegin and posts the keyboard
// notifications; resignFirstResponder asks textFieldShouldEndEditing, then
// tells textFieldDidEndEditing, sends EditingDidEnd and posts the keyboard
// hide notifications (unless another field takes over at once).
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace tdl {

class TextField;

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad,
    Twitter,
    WebSearch
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default, No, Yes };
enum class KeyboardAppearance { Default, Alert };

class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // range is in bytes of the current text; replacement is UTF-8.
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange range,
                                                 const std::string& replacement) {
        (void)range;
        (void)replacement;
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
  public:
    TextField();
    explicit TextField(Rect frame);
    ~TextField() override;
    const char* className() const override { return "TextField"; }
    std::string displayText() const override { return text_; }
    // Named by its accessibility label, else its placeholder (the text is its value).
    std::string accessibleName() const override {
        return accessibilityLabel().empty() ? placeholder_ : accessibilityLabel();
    }
    // The field shows its own text or placeholder.
    std::string toolTip() const override { return {}; }

    const std::string& text() const { return text_; }
    // Programmatic: no delegate question, no event.
    virtual void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    const Font& font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode m);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool on) { clearsOnBeginEditing_ = on; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on) { adjustsFontSize_ = on; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }
    const std::shared_ptr<Image>& background() const { return background_; }
    void setBackground(std::shared_ptr<Image> image);

    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType t);
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType t);
    KeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
    void setKeyboardAppearance(KeyboardAppearance a) { keyboardAppearance_ = a; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool on);
    TextAutocapitalizationType autocapitalizationType() const { return autocap_; }
    void setAutocapitalizationType(TextAutocapitalizationType t) { autocap_ = t; }
    TextAutocorrectionType autocorrectionType() const { return autocorrect_; }
    void setAutocorrectionType(TextAutocorrectionType t) { autocorrect_ = t; }
    bool enablesReturnKeyAutomatically() const { return enablesReturnAuto_; }
    void setEnablesReturnKeyAutomatically(bool on) { enablesReturnAuto_ = on; }

    // Side views are shown inside the field (not subviews), per their mode.
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m);
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode m);
    bool isLeftViewVisible() const { return modeVisible(leftViewMode_) && leftView_; }
    bool isRightViewVisible() const { return modeVisible(rightViewMode_) && rightView_; }
    bool isClearButtonVisible() const { return modeVisible(clearButtonMode_) && !text_.empty(); }

    // Not owned (weak).
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

    bool isEditing() const { return editing_; }
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // --- the user's editing (mirror, driver) ---
    // Asks textFieldShouldChangeCharacters; when allowed applies the change and
    // sends EditingChanged. The range is clamped to the text. Begins editing
    // first when the field is not editing (false when that is refused).
    bool replaceCharactersFromUser(TextRange range, const std::string& replacement);
    // Types text at the end, as one change.
    bool typeText(const std::string& text);
    // The whole text replaced by the user (a mirror that only knows the new text).
    bool setTextFromUser(const std::string& text);
    // The clear button: asks textFieldShouldClear, then empties the text (EditingChanged).
    bool clearFromUser();
    // The return key: asks textFieldShouldReturn; when it agrees sends
    // EditingDidEndOnExit, and resigns first responder if any action is
    // registered for that event. Returns the delegate's answer.
    bool returnKeyFromUser();

    // A tap begins editing.
    bool tap() override;

    Size sizeThatFits(Size size) const override;

  private:
    bool modeVisible(TextFieldViewMode m) const;
    std::string text_, placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    std::shared_ptr<Image> background_;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::Default;
    bool secure_ = false;
    TextAutocapitalizationType autocap_ = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrect_ = TextAutocorrectionType::Default;
    bool enablesReturnAuto_ = false;
    std::shared_ptr<View> leftView_, rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never, rightViewMode_ = TextFieldViewMode::Never;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace tdl
