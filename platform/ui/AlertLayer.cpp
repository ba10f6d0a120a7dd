/*
 * Places a panel with a full-size dimming backdrop into a window's overlay layer, and takes both
 * out again. show adds the backdrop before the panel, so the panel lies above it. The backdrop
 * that show returns must be passed back to remove together with the panel.
 */
#include "platform/ui/AlertLayer.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace tdl {

Window* AlertLayer::windowFor(const View* view) {
    // A null view, or one not in a window, falls back to the key window, which may itself be null.
    if (view) {
        if (Window* w = view->window()) return w;
    }
    return Application::shared().keyWindow();
}

std::shared_ptr<AlertBackdrop> AlertLayer::show(Window& window, const std::shared_ptr<View>& panel) {
    const auto& layer = window.overlayLayer();
    Rect b = layer->bounds();
    // The backdrop starts at the layer's origin with the layer's size, and with the flexible size
    // mask it keeps covering the layer as the layer resizes.
    auto backdrop = std::make_shared<AlertBackdrop>(Rect(0, 0, b.width(), b.height()));
    backdrop->setAutoresizingMask(Autoresizing::FlexibleSize);
    backdrop->setBackgroundColor(Color::black().withAlpha(0.35));
    // The panel's own buttons are what a screen reader offers.
    backdrop->setIsAccessibilityElement(false);
    // The action captures the backdrop weakly so the backdrop does not keep itself alive through
    // its own target.
    std::weak_ptr<AlertBackdrop> weak = backdrop;
    backdrop->addTarget(
        nullptr,
        [weak] {
            auto me = weak.lock();
            if (me && me->onTap) {
                // Running a copy lets the callback clear or replace onTap without destroying the
                // function that is running.
                auto fn = me->onTap;
                fn();
            }
        },
        ControlEvent::TouchUpInside);
    layer->addSubview(backdrop);
    layer->addSubview(panel);
    return backdrop;
}

void AlertLayer::remove(const std::shared_ptr<View>& panel, const std::shared_ptr<AlertBackdrop>& backdrop) {
    if (backdrop) {
        // Clearing onTap releases whatever the callback captured, even if something still holds
        // the backdrop.
        backdrop->onTap = nullptr;
        backdrop->removeFromSuperview();
    }
    if (panel) panel->removeFromSuperview();
}

}  // namespace tdl
