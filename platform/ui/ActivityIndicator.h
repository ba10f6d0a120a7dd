#pragma once
// A spinning wheel shown while something is busy; hidden when stopped unless
// told otherwise.
#include "platform/ui/View.h"

namespace tdl {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
  public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    const char* className() const override { return "ActivityIndicator"; }

    ActivityIndicatorStyle style() const { return style_; }
    // Resizes to the style's size (37 large, 20 otherwise).
    void setStyle(ActivityIndicatorStyle s);
    void startAnimating();
    void stopAnimating();
    bool isAnimatingSpinner() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> c);

    Size sizeThatFits(Size) const override;

  private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    std::optional<Color> color_;
};

}  // namespace tdl
