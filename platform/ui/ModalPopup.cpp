/*
 * Builds a popup as a full-size dimmed view that holds a rounded frame, and the frame holds the
 * content. present sizes the popup to the key window's overlay layer, and layoutSubviews centres
 * the frame around the content. dismiss removes the popup, after a fade if asked, and then runs
 * the dismiss handler.
 */
#include "platform/ui/ModalPopup.h"

#include "platform/ui/Application.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace tdl {

ModalPopup::ModalPopup(Rect bounds) : View(bounds) {
    setBackgroundColor(Color::black().withAlpha(0.4));
    setAutoresizingMask(Autoresizing::FlexibleSize);
    frame_ = std::make_shared<View>();
    frame_->setBackgroundColor(Color::black().withAlpha(0.8));
    frame_->setCornerRadius(10);
    frame_->setBorderWidth(2);
    frame_->setBorderColor(Color::white());
    frame_->setClipsToBounds(true);
    // Only the margins flex, so the frame keeps its size when the backdrop resizes.
    frame_->setAutoresizingMask(Autoresizing::FlexibleAllMargins);
    addSubview(frame_);
    // Only taps that land on the backdrop itself close the popup.
    auto tap = std::make_shared<TapGestureRecognizer>([](GestureRecognizer& r) {
        auto popup = std::dynamic_pointer_cast<ModalPopup>(r.view());
        if (popup && popup->backdropDismisses_) popup->dismiss(true);
    });
    // Touches whose hit view is the backdrop itself reach the recognizer; touches on the frame or
    // the content do not.
    tap->shouldReceiveTouch = [](GestureRecognizer& r, View* touched) { return touched == r.view().get(); };
    addGestureRecognizer(tap);
}

std::shared_ptr<ModalPopup> ModalPopup::present(const std::shared_ptr<View>& content, bool animated) {
    Window* window = Application::shared().keyWindow();
    if (!window || !content) return nullptr;
    const auto& layer = window->overlayLayer();
    auto popup = std::make_shared<ModalPopup>(layer->bounds());
    popup->content_ = content;
    popup->frame_->addSubview(content);
    // Laid out before it is added, so the frame is in place when the popup first appears.
    popup->layoutSubviews();
    layer->addSubview(popup);
    if (animated) {
        popup->setAlpha(0);
        View::animate(0.25, [&] { popup->setAlpha(1); });
    }
    return popup;
}

std::vector<std::shared_ptr<ModalPopup>> ModalPopup::visiblePopups() {
    std::vector<std::shared_ptr<ModalPopup>> out;
    Window* window = Application::shared().keyWindow();
    if (!window) return out;
    for (const auto& v : window->overlayLayer()->subviews())
        if (auto p = std::dynamic_pointer_cast<ModalPopup>(v)) out.push_back(p);
    return out;
}

void ModalPopup::layoutSubviews() {
    if (!content_) return;
    Size s = content_->frameSize();
    Rect b = bounds();
    // Centres the padded frame: bounds of 320 by 480 with content of 200 by 100 put the frame at
    // (50, 180), sized 220 by 120, and the content at (10, 10) inside it.
    Rect f((b.width() - s.width) / 2 - kPadding, (b.height() - s.height) / 2 - kPadding,
           s.width + 2 * kPadding, s.height + 2 * kPadding);
    frame_->setFrame(f);
    content_->setFrameOrigin({kPadding, kPadding});
}

void ModalPopup::dismiss(bool animated) {
    // dismissing_ turns away a second call while a fade is still running.
    if (dismissing_ || !isVisible()) return;
    dismissing_ = true;
    auto self = std::static_pointer_cast<ModalPopup>(weak_from_this().lock());
    auto finish = [self](bool) {
        self->removeFromSuperview();
        self->dismissing_ = false;
        // Moved out of the member, so the handler runs at most once.
        if (auto fn = std::move(self->onDismiss_)) fn();
    };
    if (animated)
        View::animate(
            0.2, [&] { self->setAlpha(0); }, finish);
    else
        finish(true);
}

}  // namespace tdl
