/*
 * Builds a full-screen page: a black root view holding a web view and a Close button at the top
 * right, both resizing with the window. Navigation the page starts itself loads normally, while
 * link taps and the Close button go to the onLinkClicked and onClose handlers. The web view's
 * delegate reaches back through a raw pointer that the destructor clears.
 */
#include "platform/services/WebPageController.h"

#include "platform/foundation/Device.h"
#include "platform/ui/Button.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDelegate.h"

namespace tdl {

class WebPageController::Delegate : public WebViewDelegate {
  public:
    explicit Delegate(WebPageController* owner) : owner_(owner) {}
    bool shouldStartLoadWithRequest(WebView&, const WebRequest& request, NavigationType type) override {
        // The service's own page loads; what the user taps in it goes to the owner.
        if (type != NavigationType::LinkClicked) return true;
        // With no handler the tap is swallowed, so the link never loads in this view.
        if (!owner_ || !owner_->onLinkClicked) return false;
        // The handler may drop the controller: keep it and the handler alive for the call.
        auto keep = owner_->shared_from_this();
        auto handler = owner_->onLinkClicked;
        handler(request.url);
        return false;
    }
    WebPageController* owner_;  // not owned; cleared by the controller's destructor
};

WebPageController::WebPageController(std::string address, std::string html)
    : address_(std::move(address)), html_(std::move(html)) {}

WebPageController::~WebPageController() {
    if (delegate_) delegate_->owner_ = nullptr;
}

void WebPageController::loadView() {
    Size screen = Device::current().screenSize();
    auto root = std::make_shared<View>(Rect(0, 0, screen.width, screen.height));
    root->setAutoresizingMask(Autoresizing::FlexibleSize);
    root->setBackgroundColor(Color::black());

    webView_ = std::make_shared<WebView>(Rect(0, 0, screen.width, screen.height));
    webView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    webView_->setScalesPageToFit(true);
    // The engine's own agent: the browser's agent carries the device identifier.
    webView_->setCustomUserAgent("");
    delegate_ = std::make_shared<Delegate>(this);
    webView_->setDelegate(delegate_);
    root->addSubview(webView_);

    closeButton_ = Button::buttonWithType(ButtonType::Custom);
    // Placed 10 points from the top and right edges: on a 320-wide screen the 60x30 button spans x
    // 250 to 310. The flexible left and bottom margins keep it in that corner as the window
    // resizes.
    closeButton_->setFrame(Rect(screen.width - 70, 10, 60, 30));
    closeButton_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleBottomMargin);
    closeButton_->setTitle(std::string("Close"));
    closeButton_->setTitleColor(Color::white());
    closeButton_->setBackgroundColor(Color::black().withAlpha(0.6));
    closeButton_->setCornerRadius(6);
    closeButton_->addTarget(
        this, [this] { close(); }, ControlEvent::TouchUpInside);
    root->addSubview(closeButton_);
    setView(root);

    // Cached HTML takes precedence, and address then only serves as its base for relative links.
    // With neither, the view stays black with only the Close button.
    if (!html_.empty())
        webView_->loadHTMLString(html_, address_);
    else if (!address_.empty())
        webView_->loadRequest(WebRequest(address_));
}

void WebPageController::close() {
    // Calling a copy of onClose lets the handler clear onClose or release the controller without
    // destroying the running function. shared_from_this requires the controller to be owned by a
    // shared_ptr.
    if (!onClose) return;
    auto keep = shared_from_this();
    auto handler = onClose;
    handler();
}

}  // namespace tdl
