#pragma once
// A row of the music player's song list, drawn in one piece: the number, the
// title and the length in three columns between two thin lines, every other
// row shaded, and a mark on the track playing.
#include <memory>
#include <string>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TableViewCell.h"

namespace tdl {

class KQTableViewCellView;

class KQAudioPlayerTableViewCell : public TableViewCell {
  public:
    explicit KQAudioPlayerTableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                                        std::string reuseIdentifier = {});
    const char* className() const override { return "KQAudioPlayerTableViewCell"; }
    std::string displayText() const override { return number_ + " " + title_; }

    // The class font: bold, 15 points.
    static const Font& font();

    // The drawing view (the cell's own, beside the platform's content view).
    const std::shared_ptr<KQTableViewCellView>& drawingView() const { return contentView_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& number() const { return number_; }
    void setNumber(std::string number);
    const std::string& duration() const { return duration_; }
    void setDuration(std::string duration);
    bool isEven() const { return isEven_; }
    void setIsEven(bool even) { isEven_ = even; }
    bool isSelectedIndex() const { return isSelectedIndex_; }
    void setIsSelectedIndex(bool selected);

    void setFrame(Rect frame) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    // Marks the cell and its drawing view for drawing.
    void setNeedsDisplay();
    // Draws the row into rect (the drawing view's bounds).
    void drawContentView(GraphicsContext& context, Rect rect);

  private:
    std::shared_ptr<KQTableViewCellView> contentView_;
    std::string title_, number_, duration_;
    bool isEven_ = false;
    bool isSelectedIndex_ = false;
};

}  // namespace tdl
