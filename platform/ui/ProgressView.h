#pragma once
// A bar that shows progress from 0 to 1, with tint colours or images for the
// filled part and the track.
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace tdl {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
  public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    explicit ProgressView(Rect frame);
    const char* className() const override { return "ProgressView"; }

    ProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(ProgressViewStyle s);
    float progress() const { return progress_; }
    // Clamped to 0..1; NaN reads as 0.
    virtual void setProgress(float p, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c);
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> c);
    const std::shared_ptr<Image>& progressImage() const { return progressImage_; }
    void setProgressImage(std::shared_ptr<Image> i);
    const std::shared_ptr<Image>& trackImage() const { return trackImage_; }
    void setTrackImage(std::shared_ptr<Image> i);

    // The filled part in bounds.
    Rect filledRect() const;
    Size sizeThatFits(Size size) const override { return {size.width, 9}; }

  private:
    ProgressViewStyle style_;
    float progress_ = 0;
    std::optional<Color> progressTint_, trackTint_;
    std::shared_ptr<Image> progressImage_, trackImage_;
};

}  // namespace tdl
