// A transfer's row cell and bar on their own: the progress text before the
// server has said how large the file is, and the layout of a row being edited.
#include <gtest/gtest.h>

#include <memory>

#include "downloads/JRColoredProgressView.h"
#include "downloads/TATableViewCell.h"
#include "platform/ui/Label.h"

namespace tdl {
namespace {

TEST(TransferBar, BeforeASizeArrivesTheTextCountsFromNothing) {
    JRColoredProgressView bar(Rect(0, 0, 300, 10));
    ASSERT_TRUE(bar.pLab());
    EXPECT_FALSE(bar.fileLength());
    struct Case {
        float fraction;
        const char* text;
    };
    for (const Case& c : {Case{0.0f, "0.00 MB of 0.00MB (0.00%)"}, Case{0.325f, "0.00 MB of 0.00MB (32.50%)"},
                          Case{1.0f, "0.00 MB of 0.00MB (100.00%)"}}) {
        bar.setProgress(c.fraction);
        EXPECT_EQ(bar.pLab()->text(), c.text);
        EXPECT_FLOAT_EQ(bar.progress(), c.fraction);
    }
}

TEST(TransferCell, AnEditedRowKeepsItsTransferViewsWhereTheyWere) {
    auto cell = std::make_shared<TATableViewCell>(TableViewCellStyle::Subtitle, "Cell0-0");
    cell->setIsDownload(true);
    cell->textLabel()->setText("clip.mp4");
    cell->detailTextLabel()->setText("Download Starting");
    cell->setFrame(Rect(0, 0, 320, 44));
    cell->layoutSubviews();
    const Rect title = cell->titleLabel()->frame();
    const Rect bar = cell->myProgressView()->frame();
    const Rect progress = cell->progressLabel()->frame();
    EXPECT_EQ(title.width(), 300);
    EXPECT_EQ(bar, Rect(title.x(), 17, 300, 10));
    EXPECT_EQ(progress, Rect(title.x(), 30.7, 300, 11));

    // Editing, and narrower: the transfer views stay as last laid out; the standard labels still move.
    cell->setEditing(true);
    cell->setFrame(Rect(0, 0, 280, 44));
    cell->layoutSubviews();
    EXPECT_EQ(cell->titleLabel()->frame(), title);
    EXPECT_EQ(cell->myProgressView()->frame(), bar);
    EXPECT_EQ(cell->progressLabel()->frame(), progress);
    EXPECT_EQ(cell->textLabel()->frameX(), 50);
    EXPECT_EQ(cell->detailTextLabel()->frameX(), 50);

    // Out of editing, the next layout fits them to the row again.
    cell->setEditing(false);
    cell->layoutSubviews();
    EXPECT_EQ(cell->titleLabel()->frame().width(), 260);
    EXPECT_EQ(cell->progressLabel()->frame().width(), 260);
}

// A transfer row built while the table is being edited (the screen reloaded,
// or opened again in editing mode): the transfer's views are put back in the
// row, and those never laid out are fitted to it.
TEST(TransferCell, ARowBuiltWhileEditingShowsItsTransfer) {
    auto cell = std::make_shared<TATableViewCell>(TableViewCellStyle::Subtitle, "Cell0-0");
    cell->setFrame(Rect(0, 0, 320, 44));
    cell->setEditing(true);
    cell->layoutSubviews();
    auto progress = std::make_shared<JRColoredProgressView>(Rect{});
    progress->setName("clip.mp4");
    // As the Downloads screen builds a transfer row: the views of an earlier row go first.
    for (int tag : {JRColoredProgressView::kNameLabelTag, JRColoredProgressView::kProgressLabelTag,
                    JRColoredProgressView::kTag})
        while (auto old = cell->contentView()->viewWithTag(tag)) old->removeFromSuperview();
    cell->setIsDownload(true);
    cell->setTitleLabel(progress->nameLabel());
    cell->setProgressLabel(progress->pLab());
    cell->setMyProgressView(progress);
    cell->layoutSubviews();

    const Rect content = cell->contentView()->bounds();
    for (const std::shared_ptr<View>& v :
         {std::static_pointer_cast<View>(progress->nameLabel()),
          std::static_pointer_cast<View>(progress->pLab()), std::static_pointer_cast<View>(progress)}) {
        EXPECT_EQ(v->superview(), cell->contentView()) << v->className();
        EXPECT_GT(v->frame().width(), 0) << v->className();
        EXPECT_LE(v->frame().maxX(), content.maxX()) << v->className();
    }
    EXPECT_EQ(progress->nameLabel()->frame().y(), 0.5);
    EXPECT_EQ(progress->frame().y(), 17);
    EXPECT_EQ(progress->pLab()->frame().y(), 30.7);
}

}  // namespace
}  // namespace tdl
