#pragma once
// Recognises taps (taps and touches counts configurable) on its view or below it.
#include "platform/ui/GestureRecognizer.h"

namespace tdl {

class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    const char* className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }
    int numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(int n) { touches_ = n; }

  protected:
    bool handleTap(Point locationInWindow, int tapCount) override;

  private:
    int taps_ = 1;
    int touches_ = 1;
};

}  // namespace tdl
