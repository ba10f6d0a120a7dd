#pragma once
// The speed panel on the player's overlay: a rounded blue panel with the
// speed slider (0.5 to 2.5, starting at 1.0) and a button that downloads the
// video playing. Tag 7114.
#include <functional>
#include <memory>

#include "TASliderView/PLVValueTrackingSlider.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace tdl {

class TASliderView : public View {
  public:
    static constexpr int kTag = 7114;

    explicit TASliderView(Rect frame);
    const char* className() const override { return "TASliderView"; }

    const std::shared_ptr<PLVValueTrackingSlider>& speedControlSlider() const { return slider_; }
    const std::shared_ptr<Button>& downloadButton() const { return download_; }
    // What the download button does: set by whoever shows the panel (the
    // coordinator adds the video playing to the downloads).
    std::function<void()> onDownload;
    // Runs onDownload, when set.
    void downloadMediaItem();

  private:
    std::shared_ptr<PLVValueTrackingSlider> slider_;
    std::shared_ptr<Button> download_;
};

}  // namespace tdl
