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
    if (!isDownload_) return;

    // While editing, the transfer views keep the frames of their last layout;
    // those never laid out yet (a row first shown in editing mode) fit the
    // row's content, so that the row still tells which transfer it is.
    const double x = contentView()->bounds().origin.x + 10;
    const double width = (isEditing() ? contentView()->bounds().width() : frame().size.width) - 20;
    auto place = [&](View* view, double y, double height) {
        if (!view || (isEditing() && view->frame().size.width > 0)) return;
        view->setFrame(Rect{x, y, width, height});
        view->setBackgroundColor(Color::clear());
    };
    place(titleLabel_.get(), 0.5, 15);
    place(myProgressView_.get(), 17, 10);
    place(progressLabel_.get(), 30.7, 11);
    if (!contentView()->viewWithTag(JRColoredProgressView::kNameLabelTag)) {
        if (myProgressView_) contentView()->addSubview(myProgressView_);
        if (titleLabel_) contentView()->addSubview(titleLabel_);
        if (progressLabel_) contentView()->addSubview(progressLabel_);
    }
}

}  // namespace tdl
