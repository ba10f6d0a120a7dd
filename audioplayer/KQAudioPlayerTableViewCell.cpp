/*
 * Draws a song row in one pass. Each setter stores its text or flag and calls setNeedsDisplay,
 * which marks both the cell and its drawing view. The drawing view does the painting by calling
 * back into drawContentView. setFrame keeps that view covering the cell, and highlighting clears
 * the shading and lines and whitens the mark.
 */
#include "audioplayer/KQAudioPlayerTableViewCell.h"

#include "audioplayer/KQTableViewCellView.h"

namespace tdl {

namespace {
// The thin column lines and the list's separators share this colour.
constexpr Color kLineColor = Color::rgba(0.986, 0.933, 0.994, 0.13);
constexpr Color kMarkColor = Color::rgba(0.09, 0.274, 0.873, 1);
}  // namespace

const Font& KQAudioPlayerTableViewCell::font() {
    // Built once on first call and shared by every cell.
    static const Font classFont = Font::boldSystemFont(15);
    return classFont;
}

KQAudioPlayerTableViewCell::KQAudioPlayerTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    // The list's backdrop shows between the drawn rows.
    setBackgroundColor(Color::clear());
    // Starts with an empty rect; setFrame later sizes it to the cell's bounds.
    contentView_ = std::make_shared<KQTableViewCellView>(Rect());
    contentView_->setOpaque(false);
    addSubview(contentView_);
}

void KQAudioPlayerTableViewCell::setTitle(std::string title) {
    title_ = std::move(title);
    setNeedsDisplay();
}

void KQAudioPlayerTableViewCell::setNumber(std::string number) {
    number_ = std::move(number);
    setNeedsDisplay();
}

void KQAudioPlayerTableViewCell::setDuration(std::string duration) {
    duration_ = std::move(duration);
    setNeedsDisplay();
}

void KQAudioPlayerTableViewCell::setIsSelectedIndex(bool selected) {
    isSelectedIndex_ = selected;
    setNeedsDisplay();
}

void KQAudioPlayerTableViewCell::setFrame(Rect frame) {
    TableViewCell::setFrame(frame);
    if (contentView_) contentView_->setFrame(bounds());
}

void KQAudioPlayerTableViewCell::setHighlighted(bool highlighted, bool animated) {
    TableViewCell::setHighlighted(highlighted, animated);
    setNeedsDisplay();
}

void KQAudioPlayerTableViewCell::setNeedsDisplay() {
    // The drawing view must be marked too, because it does the painting.
    View::setNeedsDisplay();
    if (contentView_) contentView_->setNeedsDisplay();
}

void KQAudioPlayerTableViewCell::drawContentView(GraphicsContext& g, Rect r) {
    const bool highlighted = isHighlighted();
    // Highlighted rows and odd rows stay clear; even rows get a 25% black shade.
    g.setFillColor(highlighted ? Color::clear() : isEven_ ? Color::black().withAlpha(0.25) : Color::clear());
    g.fillRect(r);

    g.setFillColor(Color::white());
    // Columns: number at x 5–40, title at 75–260, duration at 270–315 aligned right.
    g.drawText(title_, Rect(75, 12, 185, 15), font(), LineBreakMode::TruncateTail);
    g.drawText(number_, Rect(5, 12, 35, 15), font(), LineBreakMode::TruncateTail);
    g.drawText(duration_, Rect(270, 12, 45, 15), font(), LineBreakMode::TruncateTail, TextAlignment::Right);

    g.setStrokeColor(highlighted ? Color::clear() : kLineColor);
    g.setLineWidth(0.5);
    // The two lines separate number from title and title from duration.
    g.moveTo({63.5, 0});
    g.lineTo({63.5, r.height()});
    g.moveTo({260.5, 0});
    g.lineTo({260.5, r.height()});
    g.strokePath();

    if (isSelectedIndex_) {
        g.setFillColor(highlighted ? Color::white() : kMarkColor);
        // A right-pointing triangle 10 points tall at x 45–55, between the number and the first
        // line.
        g.moveTo({45, 17});
        g.lineTo({45, 27});
        g.lineTo({55, 22});
        g.closePath();
        g.fillPath();
    }
}

}  // namespace tdl
