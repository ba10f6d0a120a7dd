#pragma once
// The browser's address field: a text field with a built-in reload button
// (a stop button while a page loads) on its right, shown while not editing.
#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace tdl {

class AddressBarField : public TextField {
  public:
    AddressBarField();
    explicit AddressBarField(Rect frame);
    const char* className() const override { return "AddressBarField"; }

    const std::shared_ptr<Button>& reloadButton() const { return reload_; }
    const std::shared_ptr<Button>& stopButton() const { return stop_; }
    void setReloadHandler(std::function<void()> fn) { *onReload_ = std::move(fn); }
    void setStopHandler(std::function<void()> fn) { *onStop_ = std::move(fn); }
    // While loading the right view is the stop button, otherwise the reload button.
    bool isLoading() const { return loading_; }
    void setLoading(bool loading);

    // The user pressed the right-hand button (reload or stop, whichever shows).
    void pressRightButtonFromUser();

  private:
    void build();
    std::shared_ptr<Button> reload_, stop_;
    // Shared with the buttons' actions, which hold them weakly: a button kept
    // after the field is gone calls nothing.
    std::shared_ptr<std::function<void()>> onReload_ = std::make_shared<std::function<void()>>();
    std::shared_ptr<std::function<void()>> onStop_ = std::make_shared<std::function<void()>>();
    bool loading_ = false;
};

}  // namespace tdl
