/*
 * Builds the two labels a transfer row shows beside its bar and keeps the progress text in step
 * with the bar. The client first reports the size, which is kept in mebibytes. Each later fraction
 * is then written as megabytes done of that total, with a percentage, before the bar itself moves.
 */
#include "downloads/JRColoredProgressView.h"

#include <cstdio>

#include "platform/net/HttpRequest.h"

namespace tdl {

JRColoredProgressView::JRColoredProgressView(Rect frame) : ProgressView(frame) {
    nameLabel_ = std::make_shared<Label>(Rect{});
    nameLabel_->setOpaque(true);
    nameLabel_->setFont(Font::boldSystemFont(14));
    nameLabel_->setTag(kNameLabelTag);
    pLab_ = std::make_shared<Label>(Rect{});
    pLab_->setOpaque(true);
    pLab_->setFont(Font::systemFont(12));
    pLab_->setTextColor(Color::gray());
    pLab_->setTag(kProgressLabelTag);
    setTag(kTag);
}

// Leaves both labels null, so setName and setPl do nothing until labels are set.
JRColoredProgressView::JRColoredProgressView(ProgressViewStyle style) : ProgressView(style) {}

void JRColoredProgressView::setName(const std::string& name) {
    if (nameLabel_) nameLabel_->setText(name);
}

void JRColoredProgressView::setPl(const std::string& text) {
    if (pLab_) pLab_->setText(text);
}

void JRColoredProgressView::setProgress(float fraction) {
    setProgress(fraction, false);
}

void JRColoredProgressView::setProgress(float fraction, bool animated) {
    // Before any size arrives the total is 0, so only the percentage means anything. Fraction 0.25
    // of 8 MiB gives "2.00 MB of 8.00MB (25.00%)".
    float total = fileLength_.value_or(0.0f);
    char text[128];
    std::snprintf(text, sizeof text, "%.2f MB of %.2fMB (%.2f%%)", double(fraction * total), double(total),
                  double(fraction * 100));
    setPl(text);
    ProgressView::setProgress(fraction, animated);
}

void JRColoredProgressView::requestDidReceiveSize(HttpRequest& request, int64_t bytes) {
    // 5242880 bytes gives 5.0. A resumed request already holding 1048576 of 4194304 bytes starts
    // the bar at 0.25.
    fileLength_ = static_cast<float>(double(bytes) / 1048576.0);
    // A resumed transfer starts at the part it already holds.
    if (request.partialDownloadSize() > 0 && bytes > 0)
        setProgress(static_cast<float>(double(request.partialDownloadSize()) / double(bytes)));
}

}  // namespace tdl
