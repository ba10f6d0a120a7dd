#pragma once
// The engine behind View::animate: while an animation block runs, changes of
// animatable properties are recorded; with animations enabled, the recorded
// changes are shown moving (presentation values) by a timer on the main loop.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/Color.h"

namespace tdl {

class View;

class AnimationEngine {
  public:
    // Used by View's setters: true while an animation block with animations enabled records.
    static bool isRecording();
    static void recordFrame(View& view, Rect from, Rect to);
    static void recordAlpha(View& view, double from, double to);

    // Runs animations now; returns when the block has run. Completion as documented in View.
    static void run(double duration, double delay, unsigned options, const std::function<void()>& animations,
                    std::function<void(bool)> completion);
    // Animations still moving (tests).
    static size_t runningCount();
    // Ends every running animation at once (completion(false) for each).
    static void cancelAll();

    // Eased progress for a curve (AnimationCurve value), t in 0..1.
    static double ease(int curve, double t);
};

}  // namespace tdl
