#pragma once
// The drawing view of a song row: it paints by asking its superview, the
// song cell, to draw the row.
#include "platform/ui/DrawnView.h"

namespace tdl {

class KQTableViewCellView : public DrawnView {
  public:
    using DrawnView::DrawnView;
    const char* className() const override { return "KQTableViewCellView"; }
    void drawRect(GraphicsContext& context, Rect rect) override;
};

}  // namespace tdl
