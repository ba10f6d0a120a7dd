/*
 * Chooses what an ImageView shows: a running animation wins, then the highlighted image while
 * highlighted, then the plain image. A repeating timer drives the animation, advancing the frame
 * index and asking for a redraw on each tick.
 */
#include "platform/ui/ImageView.h"

namespace tdl {

ImageView::ImageView() {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(std::shared_ptr<Image> image) : image_(std::move(image)) {
    setUserInteractionEnabled(false);
    if (image_) setFrame(Rect(0, 0, image_->size().width, image_->size().height));
}

ImageView::~ImageView() {
    // Stops a running animation timer along with the view.
    if (timer_) timer_->invalidate();
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    if (image == image_) return;
    image_ = std::move(image);
    notifyChanged(ViewChange::Content);
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
    if (image == highlightedImage_) return;
    highlightedImage_ = std::move(image);
    notifyChanged(ViewChange::Content);
}

void ImageView::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    notifyChanged(ViewChange::Content);
}

std::shared_ptr<Image> ImageView::displayedImage() const {
    if (animating_ && !animationImages_.empty())
        return animationImages_[frameIndex_ % animationImages_.size()];
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<Image>> images) {
    animationImages_ = std::move(images);
    if (animationImages_.empty()) stopAnimating();
}

void ImageView::startAnimating() {
    if (animating_ || animationImages_.empty()) return;
    animating_ = true;
    frameIndex_ = 0;
    framesShown_ = 0;
    // Without a set duration a cycle lasts count/30 seconds: 6 images give a 0.2 s cycle and steps
    // of 1/30 s, while a duration of 1.2 s with 6 images gives 0.2 s steps.
    double cycle = animationDuration_ > 0 ? animationDuration_ : double(animationImages_.size()) / 30.0;
    double step = cycle / double(animationImages_.size());
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::scheduled(step, true, [this, weak](Timer&) {
        // Ticks that arrive after the view has gone do nothing.
        auto keep = weak.lock();
        if (!keep) return;
        ++frameIndex_;
        ++framesShown_;
        // Counts ticks, not cycles: with a repeat count of 2 and 3 images the animation stops on
        // the 6th tick, before any redraw.
        if (repeatCount_ > 0 && framesShown_ >= repeatCount_ * int(animationImages_.size())) {
            stopAnimating();
            return;
        }
        notifyChanged(ViewChange::Content);
    });
    notifyChanged(ViewChange::Content);
}

void ImageView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    notifyChanged(ViewChange::Content);
}

Size ImageView::sizeThatFits(Size size) const {
    // Without an image the proposed size comes back unchanged.
    if (!image_) return size;
    return image_->size();
}

}  // namespace tdl
