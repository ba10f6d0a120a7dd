/*
 * Declares the ImageView: setters that redraw only on change, and animation state that a timer
 * advances in ImageView.cpp.
 */
#pragma once
// A view that shows an image (placed by contentMode), optionally cycling
// through animation images.
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace tdl {

class ImageView : public View {
  public:
    ImageView();
    explicit ImageView(Rect frame);
    // Sized to the image.
    explicit ImageView(std::shared_ptr<Image> image);
    ~ImageView() override;
    const char* className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    // The image the mirror shows now (highlighted, animation frame or image).
    std::shared_ptr<Image> displayedImage() const;

    const std::vector<std::shared_ptr<Image>>& animationImages() const { return animationImages_; }
    // Setting an empty list stops a running animation.
    void setAnimationImages(std::vector<std::shared_ptr<Image>> images);
    double animationDuration() const { return animationDuration_; }  // seconds per cycle
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    int animationRepeatCount() const { return repeatCount_; }  // 0 = forever
    void setAnimationRepeatCount(int n) { repeatCount_ = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimatingImages() const { return animating_; }

    Size sizeThatFits(Size size) const override;

  private:
    // Setters compare pointers, so setting the same Image object again does not redraw.
    std::shared_ptr<Image> image_, highlightedImage_;
    bool highlighted_ = false;
    std::vector<std::shared_ptr<Image>> animationImages_;
    double animationDuration_ = 0;
    // Any value not above 0 repeats forever.
    int repeatCount_ = 0;
    bool animating_ = false;
    // Grows with each tick and is taken modulo the frame count when read.
    size_t frameIndex_ = 0;
    // Ticks since startAnimating, compared with repeatCount_ times the frame count.
    int framesShown_ = 0;
    // Set only while animating; stopAnimating invalidates and resets it.
    std::shared_ptr<Timer> timer_;
};

}  // namespace tdl
