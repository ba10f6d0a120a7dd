#pragma once
// The progress bar of one transfer. It owns the row's two texts (the file
// name and the progress figures), which the row cell places beside it, and
// the download client drives it as the transfer's progress receiver.
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpProgressReceiver.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

namespace tdl {

class JRColoredProgressView : public ProgressView, public HttpProgressReceiver {
  public:
    static constexpr int kTag = 33;
    static constexpr int kNameLabelTag = 11;
    static constexpr int kProgressLabelTag = 22;

    // With its two labels (not subviews: the cell places them).
    explicit JRColoredProgressView(Rect frame);
    // Without labels.
    explicit JRColoredProgressView(ProgressViewStyle style);
    const char* className() const override { return "JRColoredProgressView"; }

    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }
    void setNameLabel(std::shared_ptr<Label> label) { nameLabel_ = std::move(label); }
    const std::shared_ptr<Label>& pLab() const { return pLab_; }
    void setPLab(std::shared_ptr<Label> label) { pLab_ = std::move(label); }
    // The announced size in mebibytes; none until the client reports one.
    std::optional<float> fileLength() const { return fileLength_; }

    void setName(const std::string& name);
    void setPl(const std::string& text);

    // Writes "x MB of yMB (z%)" and moves the bar.
    void setProgress(float fraction) override;
    void setProgress(float fraction, bool animated) override;
    void requestDidReceiveSize(HttpRequest& request, int64_t bytes) override;

  private:
    std::shared_ptr<Label> nameLabel_, pLab_;
    std::optional<float> fileLength_;
};

}  // namespace tdl
