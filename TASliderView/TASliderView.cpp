/*
 * Builds the speed panel: a slider across its lower part with a range of 0.5 to 2.5, started at
 * 1.0; a square download button at the top right whose press reaches downloadMediaItem; and the
 * panel's tag.
 */
#include "TASliderView/TASliderView.h"

#include "platform/ui/Image.h"

namespace tdl {

TASliderView::TASliderView(Rect frame) : View(frame) {
    double w = frame.width(), h = frame.height();
    setBackgroundColor(Color::blue());
    setAutoresizesSubviews(true);
    setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                        Autoresizing::FlexibleTopMargin);
    setCornerRadius(5);

    slider_ = std::make_shared<PLVValueTrackingSlider>(Rect(5, 46, w - 10, 20));
    slider_->setMaximumValue(2.5f);
    slider_->setMinimumValue(0.5f);
    slider_->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth |
                                 Autoresizing::FlexibleTopMargin);

    // The button's side is 0.8 of the panel's height, so in a panel 100 high it is 80 by 80 at x =
    // width − 80.
    download_ = std::make_shared<Button>(Rect(w - 0.8 * h, 0, 0.8 * h, 0.8 * h));
    download_->setImage(Image::named("downloads.png"));
    download_->setAccessibilityLabel("Download");
    download_->addTarget(
        this,
        [](Control& button) {
            // The handler gets only the button, so it finds the panel through the button's
            // superview; under any other superview it does nothing.
            if (auto* panel = dynamic_cast<TASliderView*>(button.superviewPointer()))
                panel->downloadMediaItem();
        },
        ControlEvent::TouchUpInside);

    addSubview(download_);
    addSubview(slider_);
    slider_->setValue(1.0f);
    setTag(kTag);
}

void TASliderView::downloadMediaItem() {
    if (onDownload) onDownload();
}

}  // namespace tdl
