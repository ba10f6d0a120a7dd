#pragma once
// The row cell of the Downloads screen: standard image and texts moved for
// folder rows, and for a transfer row its name, bar and progress text.
#include <atomic>
#include <memory>

#include "downloads/JRColoredProgressView.h"
#include "platform/ui/TableViewCell.h"

namespace tdl {

class TATableViewCell : public TableViewCell {
  public:
    TATableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    const char* className() const override { return "TATableViewCell"; }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<Label> label) { titleLabel_ = std::move(label); }
    const std::shared_ptr<Label>& progressLabel() const { return progressLabel_; }
    void setProgressLabel(std::shared_ptr<Label> label) { progressLabel_ = std::move(label); }
    const std::shared_ptr<JRColoredProgressView>& myProgressView() const { return myProgressView_; }
    void setMyProgressView(std::shared_ptr<JRColoredProgressView> view) { myProgressView_ = std::move(view); }
    bool isDownload() const { return isDownload_; }
    void setIsDownload(bool on) { isDownload_ = on; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<Label> titleLabel_, progressLabel_;
    std::shared_ptr<JRColoredProgressView> myProgressView_;
    std::atomic<bool> isDownload_{false};
};

}  // namespace tdl
