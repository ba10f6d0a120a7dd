#pragma once
// Recognises a drag that starts on its view or below it: began at the first
// move, changed at every later move, ended when the touch lifts (cancelled
// when the drag is taken away), with the translation since the drag began or
// since it was last set.
#include "platform/ui/GestureRecognizer.h"

namespace tdl {

class PanGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    const char* className() const override { return "PanGestureRecognizer"; }

    // The movement of the touch, in view's coordinate system (nullptr: the
    // window's), since the drag began or since the last setTranslation.
    Point translationInView(const View* view) const;
    // Makes the translation read translation now (the handlers reset it to
    // zero to read each move on its own).
    void setTranslation(Point translation, const View* view);

  protected:
    bool handlePanBegan(Point startInWindow, Point locationInWindow) override;
    void handlePanMoved(Point locationInWindow) override;
    void handlePanEnded(Point locationInWindow, bool cancelled) override;

  private:
    // The window point where the translation is zero.
    Point origin_;
    Point current_;
};

}  // namespace tdl
