#pragma once
// A full-window web page with a Close button, as the outside services show
// their interstitials and pages. Tells its owner when it is closed and when
// the user follows a link in it (the link itself is not loaded here).
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace tdl {

class Button;
class WebView;

class WebPageController : public ViewController {
  public:
    // address is loaded when the view loads; html (when not empty) is shown
    // instead, with address as its base.
    explicit WebPageController(std::string address, std::string html = {});
    ~WebPageController() override;
    const char* className() const override { return "WebPageController"; }

    void loadView() override;

    std::function<void()> onClose;
    std::function<void(const std::string& link)> onLinkClicked;

    const std::string& address() const { return address_; }
    std::shared_ptr<WebView> webView() const { return webView_; }
    std::shared_ptr<Button> closeButton() const { return closeButton_; }
    // The Close button's action.
    void close();

  private:
    class Delegate;
    std::string address_;
    std::string html_;
    std::shared_ptr<WebView> webView_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<Delegate> delegate_;
};

}  // namespace tdl
