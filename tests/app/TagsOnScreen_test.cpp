// A song whose tag holds a 4 MB title, in the program's window (under Xvfb):
// the Downloads screen's row shows the title cut at a character, a text a
// label can lay out, and not the whole text.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/TAMenuViewController.h"
#include "downloads/TATableViewCell.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "tests/app/MediaAppTest.h"
#include "tests/app/OnScreen.h"

namespace tdl::testing {
namespace {

using TagsOnScreen = MediaAppTest;

// Collects the text of every GtkLabel at or below widget, depth first and parent before children,
// so a label widget's own text comes first.
void collectLabels(GtkWidget* widget, std::vector<std::string>& out) {
    if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        collectLabels(c, out);
}

TEST_F(TagsOnScreen, ARowWhoseTitleIsHugeShowsItCutInTheWindow) {
    // Skips rather than fails when GTK cannot open a display, since the test needs a real window.
    if (!gtk_is_initialized() && !gtk_init_check()) GTEST_SKIP() << "no display";
    // 4 << 20 is 4,194,304, the size asked of longText for the title.
    const std::string title = audiotest::longText("Title ", 4 << 20);
    ASSERT_TRUE(audiotest::makeSongWithID3(
        doc("huge.mp3"), 1.0,
        audiotest::id3Tag({audiotest::id3TextFrame("TIT2", title),
                           audiotest::id3CommentFrame(audiotest::longText("Comment ", 2 << 20))})));
    GtkShell shell;
    launch();
    TAMenuViewController::sharedInstance()->showModalDownloads();
    auto downloads = DlMan::sharedInstance();
    ASSERT_TRUE(waitOnScreen(
        shell, [&] { return downloads->isVisible(); }, 30));

    std::shared_ptr<TableViewCell> row;
    // rfind at position 0 matches only a prefix; if several visible rows match, the last one wins.
    for (const auto& cell : downloads->tableView()->visibleCells())
        if (cell->textLabel()->text().rfind("Title ", 0) == 0) row = cell;
    ASSERT_TRUE(row) << "the song's row shows its title";
    GtkWidget* label = nullptr;
    // Polls until the mirror gives the row's label a mapped widget of nonzero width, leaving it in
    // label for the checks below.
    ASSERT_TRUE(waitOnScreen(
        shell,
        [&] {
            label = shell.mirror().widgetForView(row->textLabel().get());
            return label && gtk_widget_get_mapped(label) && gtk_widget_get_width(label) > 0;
        },
        30))
        << "the title is laid out in the window";
    std::vector<std::string> texts;
    collectLabels(label, texts);
    ASSERT_FALSE(texts.empty());
    const std::string& shown = texts.front();
    // The shown text must be over 4000 and at most 4096 bytes: a cut at 4,090 passes, while the
    // whole title fails.
    EXPECT_GT(shown.size(), 4000u);
    EXPECT_LE(shown.size(), 4096u);
    // The shown text must equal the title's first shown.size() bytes, so an added ellipsis or
    // other change fails.
    EXPECT_EQ(title.compare(0, shown.size(), shown), 0) << "the start of the title";
}

}  // namespace
}  // namespace tdl::testing
