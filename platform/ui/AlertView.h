#pragma once
// A modal alert: title, message, buttons (the cancel button first), optional
// text fields by style or any views a caller adds, shown in the window's
// overlay above earlier alerts. Pressing a button tells the delegate (and the
// handler) which index was pressed, then dismisses the alert.
//
// Callback order for a pressed button: alertViewClickedButtonAtIndex, the
// handler, alertViewWillDismissWithButtonIndex, alertViewDidDismissWithButtonIndex.
// dismissWithClickedButtonIndex skips the first two.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ButtonColumn.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace tdl {

class AlertView;
class AlertBackdrop;

// Platform numbers are kept.
enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
    virtual void alertViewCancel(AlertView&) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void alertViewWillDismissWithButtonIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
};

class AlertView : public View {
  public:
    static constexpr double Width = 284;
    using Handler = std::function<void(AlertView& alert, int buttonIndex)>;

    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate = {},
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;
    const char* className() const override { return "AlertView"; }
    std::string displayText() const override { return title_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& messageLabel() const { return messageLabel_; }

    // Not owned.
    void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    // Called with the pressed index after the delegate's clicked call.
    void setHandler(Handler h) { handler_ = std::move(h); }

    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return buttons_.count(); }
    // "" for an index without a button.
    std::string buttonTitleAtIndex(int index) const;
    std::shared_ptr<Button> buttonAtIndex(int index) const;
    // -1 when there is none.
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index);
    // The first button that is not the cancel button (-1 when none).
    int firstOtherButtonIndex() const;

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The fields of the style: 0 the text (or login), 1 the password; nullptr otherwise.
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    bool isVisible() const { return visible_; }
    // Shows it in the key window, centred. Logged and ignored without a window.
    void show();
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    // A press of a button by the user (the buttons call it).
    void buttonPressedFromUser(int buttonIndex);

    // Places labels, fields and buttons and sizes the alert to them (keeps its centre).
    void layoutSubviews() override;

  private:
    void relayout();
    std::string title_, message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    Handler handler_;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    ButtonColumn buttons_;
    std::vector<std::shared_ptr<TextField>> fields_;
    int cancelIndex_ = -1;
    AlertViewStyle style_ = AlertViewStyle::Default;
    bool visible_ = false;
    std::shared_ptr<AlertBackdrop> backdrop_;
};

}  // namespace tdl
