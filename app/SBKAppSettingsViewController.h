#pragma once
// The settings screen, built from the settings bundle; the application
// delegate creates it once at launch and keeps it.
#include <string>

#include "platform/ui/ViewController.h"

namespace tdl {

class SBKAppSettingsViewController;

class SBKAppSettingsDelegate {
public:
    virtual ~SBKAppSettingsDelegate() = default;
    virtual void settingsViewControllerDidEnd(SBKAppSettingsViewController& sender) { (void)sender; }
};

class SBKAppSettingsViewController : public ViewController {
public:
    explicit SBKAppSettingsViewController(std::string nibName = "SBKAppSettingsView") : nibName_(std::move(nibName)) {}
    const char* className() const override { return "SBKAppSettingsViewController"; }

    // Not owned.
    void setDelegate(SBKAppSettingsDelegate* delegate) { delegate_ = delegate; }
    SBKAppSettingsDelegate* delegate() const { return delegate_; }
    const std::string& nibName() const { return nibName_; }

private:
    std::string nibName_;
    SBKAppSettingsDelegate* delegate_ = nullptr;
};

}  // namespace tdl
