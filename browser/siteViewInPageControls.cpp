// siteView: the panel for a video that plays inside a page (speed slider,
// its value label, a download button). The panel is taken away when the
// browser first shows; the speed and download act on the page's video while
// it plays full screen in the page view.
#include <cmath>
#include <cstdio>

#include "TASliderView/PLVValueTrackingSlider.h"
#include "browser/TAWebView.h"
#include "browser/siteView.h"
#include "downloads/DlMan.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "platform/web/WebVideoPlayer.h"

namespace tdl {

namespace {

// The page's video while it plays full screen in the page view (nullptr otherwise).
std::shared_ptr<WebVideoPlayer> pageVideo(TAWebView& web) {
    auto controller = web.videoFullScreenController();
    // No full-screen controller means no page video, and the speed and download actions do
    // nothing.
    return controller ? controller->player() : nullptr;
}

}  // namespace

void siteView::setupInPageControls() {
    std::weak_ptr<siteView> weak = self();
    // A 300 by 60 panel: the value label sits above the slider on the left, and the download
    // button is on the right.
    controlsViewBg_ = std::make_shared<View>(Rect(10, 60, 300, 60));
    controlsViewBg_->setTag(kControlsPanelTag);
    controlsViewBg_->setCornerRadius(5);
    controlsViewBg_->setBackgroundColor(Color::whiteLevel(0, 0.6));
    mySlider_ = std::make_shared<PLVValueTrackingSlider>(Rect(10, 20, 180, 30));
    // Speeds run from 0.5x to 2.5x, starting at 1.0x to match the label's "1.00x".
    mySlider_->setMaximumValue(2.5);
    mySlider_->setMinimumValue(0.5);
    mySlider_->setValue(1.0);
    mySlider_->addTarget(
        this,
        [weak] {
            // The closures hold siteView weakly: siteView owns these controls, so a strong capture
            // would keep both alive.
            if (auto s = weak.lock()) s->sliderTouched();
        },
        ControlEvent::TouchDown);
    mySlider_->addTarget(
        this,
        [weak] {
            auto s = weak.lock();
            if (s && s->mySlider_) s->valueChanged(*s->mySlider_);
        },
        ControlEvent::TouchUpInside);
    currentValue_ = std::make_shared<Label>(Rect(10, 2, 180, 18));
    currentValue_->setBackgroundColor(Color::clear());
    currentValue_->setTextColor(Color::white());
    currentValue_->setText("1.00x");
    dlEmbedButton_ = std::make_shared<Button>(Rect(200, 10, 90, 40), ButtonType::Custom);
    dlEmbedButton_->setTitle("Download");
    dlEmbedButton_->addTarget(
        this,
        [weak] {
            auto s = weak.lock();
            if (s && s->dlEmbedButton_) s->downloadEmbededVideo(*s->dlEmbedButton_);
        },
        ControlEvent::TouchUpInside);
    controlsViewBg_->addSubview(currentValue_);
    controlsViewBg_->addSubview(mySlider_);
    controlsViewBg_->addSubview(dlEmbedButton_);
    view()->addSubview(controlsViewBg_);
}

void siteView::sliderTouched() {
    // The label is hidden on the first touch and nothing here shows it again.
    if (currentValue_) currentValue_->setHidden(true);
}

void siteView::valueChanged(PLVValueTrackingSlider& sender) {
    // A slider at exactly 1.0 sends nothing to the player.
    if (mySlider_ && mySlider_->value() == 1.0f) return;
    auto player = pageVideo(*theWeb_);
    if (!player) return;
    // The rate is set only when it differs from the player's current rate.
    if (player->rate() != sender.value()) player->setRate(sender.value());
}

void siteView::downloadEmbededVideo(Button& sender) {
    auto player = pageVideo(*theWeb_);
    auto address = player ? player->currentItemURL() : std::nullopt;
    // Nothing plays in the page: there is nothing to start.
    if (!address || address->empty()) return;
    // The notice goes in the panel's parent, centred: a 320 by 480 parent gives an origin of (60,
    // 210). Without a parent no notice is shown, but the download still starts.
    std::shared_ptr<View> parent = sender.superview() ? sender.superview()->superview() : nullptr;
    if (parent) {
        auto notice = std::make_shared<View>(
            Rect((parent->frameWidth() - 200) / 2, (parent->frameHeight() - 60) / 2, 200, 60));
        notice->setOpaque(false);
        notice->setCornerRadius(5);
        notice->setBackgroundColor(Color::whiteLevel(0, 0.8));
        notice->setTag(kDownloadNoticeTag);
        notice->setAutoresizingMask(Autoresizing::FlexibleAllMargins);
        // The negative origin lets the close box overhang the notice's top-left corner.
        auto close = std::make_shared<Button>(Rect(-10, -10, 44, 44), ButtonType::Custom);
        if (auto box = Image::named("closebox.png")) close->setBackgroundImage(box->stretchableImage(44, 44));
        std::weak_ptr<siteView> weak = self();
        // The close button holds itself only weakly in its own action.
        std::weak_ptr<Button> weakClose = close;
        close->addTarget(
            this,
            [weak, weakClose] {
                auto s = weak.lock();
                auto c = weakClose.lock();
                if (s && c) s->removeDownloadNotice(*c);
            },
            ControlEvent::TouchUpInside);
        notice->addSubview(close);
        auto label = std::make_shared<Label>(Rect(3, 3, 194, 50));
        label->setBackgroundColor(Color::clear());
        label->setTextColor(Color::white());
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setFont(Font::systemFont(14));
        label->setText("Download Started!");
        notice->addSubview(label);
        parent->addSubview(notice);
    }
    DlMan::sharedInstance()->addDownload(*address, "embeded");
}

void siteView::removeDownloadNotice(Button& sender) {
    // The button's superview is the notice, so the whole notice goes.
    if (auto notice = sender.superview()) notice->removeFromSuperview();
}

std::string siteView::remainingTimeText(double speed, double duration, double position) {
    if (!(speed > 0)) speed = 1;
    const long r = static_cast<long>(std::trunc((duration - position) / speed));
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx Duration: %02ld:%02ld:%02ld", speed, r / 3600,
                  (r - 3600 * (r / 3600)) / 60, r % 60);
    return text;
}

void siteView::setTheMovieView(std::shared_ptr<MPMoviePlayerViewController> controller) {
    theMovieView_ = std::move(controller);
}

void siteView::seekMovieToLastPlaybackTime() {
    auto player = theMovieView_ ? theMovieView_->moviePlayer() : nullptr;
    // Before the film has loaded the position asked for is where it starts.
    if (player) player->setCurrentPlaybackTime(lastPlaybackTime_);
}

void siteView::updateTimeRemaining(Slider& speedView) {
    auto player = theMovieView_ ? theMovieView_->moviePlayer() : nullptr;
    if (!player) return;
    // The label is looked up by tag inside the slider; if no player exists or the tagged view is
    // not a Label, nothing changes.
    auto label = std::dynamic_pointer_cast<Label>(speedView.viewWithTag(kDownloadNoticeTag));
    if (!label) return;
    label->setText(remainingTimeText(speedView.value(), player->duration(), player->currentPlaybackTime()));
    label->setBackgroundColor(Color::gray());
}

}  // namespace tdl
