#pragma once
// Shared helpers of the controller tests: a controller that records its
// appearance calls, and a fresh window for each test.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tdl::test {

using Log = std::vector<std::string>;

class RecordingController : public ViewController {
  public:
    RecordingController(std::string name, std::shared_ptr<Log> log)
        : name_(std::move(name)), log_(std::move(log)) {}
    void viewDidLoad() override { log_->push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

// Resets the process-wide ui state and makes a key window of the device's size.
inline std::shared_ptr<Window> freshWindow(Idiom idiom = Idiom::Phone) {
    Application::resetSharedInstance();
    Device::resetSharedInstance();
    Device::current().setIdiom(idiom);
    NavigationBar::resetAppearance();
    setStatusBarOrientation(InterfaceOrientation::Portrait);
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    return window;
}

}  // namespace tdl::test
