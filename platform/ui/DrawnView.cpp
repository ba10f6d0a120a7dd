/*
 * Paints through a replaceable drawer callback, translating the context by the bounds origin so
 * drawing lands in bounds coordinates. The same path also renders offscreen into an image.
 */
#include "platform/ui/DrawnView.h"

#include "platform/ui/ImageContext.h"

namespace tdl {

void DrawnView::drawRect(GraphicsContext& context, Rect rect) {
    if (!drawer_) return;
    auto keep = weak_from_this().lock();  // none for a view no shared_ptr owns
    Drawer drawer = drawer_;              // the drawer may replace itself
    drawer(*this, context, rect);
}

void DrawnView::setDrawer(Drawer drawer) {
    drawer_ = std::move(drawer);
    setNeedsDisplay();
}

void DrawnView::drawContent(GraphicsContext& context) {
    Rect b = bounds();
    context.save();
    // e.g. with the bounds origin at (0, 50), content at y 50 is drawn at y 0.
    context.translate(-b.x(), -b.y());
    drawRect(context, b);
    context.restore();
}

std::shared_ptr<Image> DrawnView::renderContent(double scale) {
    Rect b = bounds();
    return ImageContext::render(b.size, scale, [this](GraphicsContext& g) { drawContent(g); });
}

}  // namespace tdl
