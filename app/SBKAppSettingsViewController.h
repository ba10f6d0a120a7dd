#pragma once
// The settings screen: a grouped table built from the settings bundle's
// schema that shows and edits the values in the user defaults and announces
// each change with kAppSettingChanged. The application delegate creates the
// root pane once at launch and keeps it; the pane opens child panes and the
// choice lists of multi-value rows itself.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SettingsReader.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace tdl {

class SBKAppSettingsViewController;
class Label;
class SettingsSwitch;
class SettingsSlider;
class SettingsTextField;
class Timer;

class SBKAppSettingsDelegate {
  public:
    virtual ~SBKAppSettingsDelegate() = default;
    virtual void settingsViewControllerDidEnd(SBKAppSettingsViewController& sender) { (void)sender; }
};
using SBKSettingsDelegate = SBKAppSettingsDelegate;

class SBKAppSettingsViewController : public ViewController,
                                     public TableViewDataSource,
                                     public TableViewDelegate,
                                     public TextFieldDelegate,
                                     public NavigationControllerDelegate {
  public:
    static constexpr int kTitleLabelTag = 77777;
    static constexpr const char* kRootFile = "Root";
    static constexpr const char* kViewName = "SBKAppSettingsView";
    static constexpr const char* kCreditsText = "TarskDL settings, kept on this device.";

    // Made in code: the pane shows the credits footer until told otherwise.
    explicit SBKAppSettingsViewController(std::string nibName = kViewName);
    ~SBKAppSettingsViewController() override;
    const char* className() const override { return "SBKAppSettingsViewController"; }
    const std::string& nibName() const { return nibName_; }

    // Not owned.
    void setDelegate(SBKAppSettingsDelegate* delegate) { delegate_ = delegate; }
    SBKAppSettingsDelegate* delegate() const { return delegate_; }

    // The schema shown; "Root" while none was set. A new name drops the reader.
    const std::string& file() const;
    void setFile(std::string file);
    // Built on first access from the schema named by file().
    std::shared_ptr<SettingsReader> settingsReader();
    std::shared_ptr<TableView> tableView();

    bool showCreditsFooter() const { return showCreditsFooter_; }
    void setShowCreditsFooter(bool on) { showCreditsFooter_ = on; }
    std::optional<IndexPath> currentIndexPath() const { return currentIndexPath_; }
    std::optional<IndexPath> topmostRowBeforeKeyboardWasShown() const { return topmostRow_; }
    std::shared_ptr<TextField> currentFirstResponder() const { return currentFirstResponder_.lock(); }

    // The screens rows open, kept once built: 0 the choice list, 1 the child pane.
    struct ViewListEntry {
        std::string viewName;
        std::shared_ptr<ViewController> viewController;
    };
    const std::array<ViewListEntry, 2>& viewList() const { return viewList_; }

    // Shows the stored value of the row for key again (when the screen is built
    // and has that row); others change a value behind the screen this way.
    void reloadRowForKey(const std::string& key);
    // Reloads the table and pops one screen (the back item's action).
    void goBack();
    // The tools button: leaves the settings and toggles the side drawer.
    void dismiss();

    // Value handlers of the row controls.
    void toggledValue(SettingsSwitch& sender);
    void sliderChangedValue(SettingsSlider& sender);
    void textChanged(SettingsTextField& sender);

    // Keyboard handling.
    void keyboardWillShow(const Notification& notification);
    void keyboardWillHide(const Notification& notification);
    void scrollToOldPosition();

    // --- view controller ---
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override;

    // --- table ---
    int numberOfSectionsInTableView(TableView&) override;
    int numberOfRowsInSection(TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return false; }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    std::shared_ptr<View> viewForFooterInSection(TableView&, int section) override;
    std::optional<double> heightForFooterInSection(TableView&, int section) override;

    // --- text fields ---
    bool textFieldShouldBeginEditing(TextField& field) override;
    void textFieldDidBeginEditing(TextField& field) override;
    void textFieldDidEndEditing(TextField& field) override;
    bool textFieldShouldReturn(TextField& field) override;

    // --- navigation ---
    void navigationControllerWillShowViewController(NavigationController&, ViewController& vc,
                                                    bool animated) override;

  private:
    std::shared_ptr<SBKAppSettingsViewController> self();
    std::shared_ptr<Label> ensureTitleLabel();
    std::shared_ptr<View> makeCreditsFooter() const;
    bool isLastSection(int section);
    bool isTopOfStack() const;
    void postChange(const std::string& key);
    void resignCurrentFirstResponder();

    std::string nibName_;
    SBKAppSettingsDelegate* delegate_ = nullptr;
    std::optional<std::string> file_;
    std::shared_ptr<SettingsReader> reader_;
    std::shared_ptr<TableView> tableView_;
    std::array<ViewListEntry, 2> viewList_;
    std::optional<IndexPath> currentIndexPath_;
    std::optional<IndexPath> topmostRow_;
    std::weak_ptr<TextField> currentFirstResponder_;
    bool showCreditsFooter_ = true;
    std::shared_ptr<Timer> scrollTimer_;
};

}  // namespace tdl
