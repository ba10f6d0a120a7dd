#include "downloads/TATableViewCell.h"

namespace tdl {

TATableViewCell::TATableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    titleLabel_ = std::make_shared<Label>(Rect{});
    titleLabel_->setOpaque(true);
    titleLabel_->setTextAlignment(TextAlignment::Left);
    contentView()->addSubview(titleLabel_);
    progressLabel_ = std::make_shared<Label>(Rect{});
    progressLabel_->setOpaque(true);
    progressLabel_->setTextAlignment(TextAlignment::Left);
    contentView()->addSubview(progressLabel_);
    myProgressView_ = std::make_shared<JRColoredProgressView>(Rect{});
    myProgressView_->setOpaque(true);
    contentView()->addSubview(myProgressView_);
    setAutoresizesSubviews(true);
}

void TATableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (imageView() && imageView()->frame().size.width >= 40) imageView()->setFrame(Rect{0, 0, 44, 44});
    if (textLabel()) textLabel()->setFrameX(50);
    if (detailTextLabel()) detailTextLabel()->setFrameX(50);
    if (isEditing() || !isDownload_) return;

    const double x = contentView()->bounds().origin.x + 10;
    const double width = frame().size.width - 20;
    if (titleLabel_) {
        titleLabel_->setFrame(Rect{x, 0.5, width, 15});
        titleLabel_->setBackgroundColor(Color::clear());
    }
    if (myProgressView_) {
        myProgressView_->setFrame(Rect{x, 17, width, 10});
        myProgressView_->setBackgroundColor(Color::clear());
    }
    if (progressLabel_) {
        progressLabel_->setFrame(Rect{x, 30.7, width, 11});
        progressLabel_->setBackgroundColor(Color::clear());
    }
    if (!contentView()->viewWithTag(JRColoredProgressView::kNameLabelTag)) {
        if (myProgressView_) contentView()->addSubview(myProgressView_);
        if (titleLabel_) contentView()->addSubview(titleLabel_);
        if (progressLabel_) contentView()->addSubview(progressLabel_);
    }
}

}  // namespace tdl
