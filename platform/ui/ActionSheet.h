#pragma once
// A sheet of choices: an optional title, a destructive button first, the
// other buttons, the cancel button last, shown over a view (at the bottom of
// the screen on a phone, in the middle of the view on a tablet, where a tap
// beside the sheet counts as its cancel button).
//
// Callback order for a pressed button: actionSheetClickedButtonAtIndex, the
// handler, actionSheetWillDismissWithButtonIndex, actionSheetDidDismissWithButtonIndex.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ButtonColumn.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace tdl {

class ActionSheet;
class AlertBackdrop;

// Platform numbers are kept (black translucent is 2).
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };

class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int buttonIndex) { (void)buttonIndex; }
    virtual void actionSheetCancel(ActionSheet&) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void actionSheetWillDismissWithButtonIndex(ActionSheet&, int buttonIndex) { (void)buttonIndex; }
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int buttonIndex) { (void)buttonIndex; }
};

class ActionSheet : public View {
  public:
    using Handler = std::function<void(ActionSheet& sheet, int buttonIndex)>;

    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;
    const char* className() const override { return "ActionSheet"; }
    std::string displayText() const override { return title_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    // Not owned.
    void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setHandler(Handler h) { handler_ = std::move(h); }

    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return buttons_.count(); }
    std::string buttonTitleAtIndex(int index) const;
    std::shared_ptr<Button> buttonAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index);
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int index);
    int firstOtherButtonIndex() const;

    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle style);

    bool isVisible() const { return visible_; }
    // Shows it over view (its window, else the key window). Logged and ignored without a window.
    void showInView(const std::shared_ptr<View>& view);
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    void buttonPressedFromUser(int buttonIndex);

  private:
    void relayout(double width);
    void refreshLook();
    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    Handler handler_;
    std::shared_ptr<Label> titleLabel_;
    ButtonColumn buttons_;
    int cancelIndex_ = -1, destructiveIndex_ = -1;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    bool visible_ = false;
    std::shared_ptr<AlertBackdrop> backdrop_;
};

}  // namespace tdl
