#pragma once
// A view that paints its own content with a GraphicsContext, above its
// background colour and below its subviews. Subclasses override drawRect, or
// a drawer is installed. setNeedsDisplay asks the mirror to paint again; the
// same drawing renders headless into an image for tests.
#include <functional>
#include <memory>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

namespace tdl {

class Image;

class DrawnView : public View {
  public:
    using View::View;
    const char* className() const override { return "DrawnView"; }

    // Paints the content in bounds coordinates; rect is the area to paint
    // (the bounds). The default calls the drawer when one is set.
    virtual void drawRect(GraphicsContext& context, Rect rect);

    // Called by the default drawRect with the view, the context and the rect.
    using Drawer = std::function<void(DrawnView& view, GraphicsContext& context, Rect rect)>;
    void setDrawer(Drawer drawer);

    // Sets up context for the bounds (the scroll offset) and calls drawRect;
    // what the mirror and renderContent call.
    void drawContent(GraphicsContext& context);
    // The content alone (no background, no subviews) as an image of the
    // bounds' size; nullptr for an empty view.
    std::shared_ptr<Image> renderContent(double scale = 1.0);

  private:
    Drawer drawer_;
};

}  // namespace tdl
