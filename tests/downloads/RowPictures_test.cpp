// The pictures of the Downloads rows: song covers decoded no larger than the
// row shows them, once per version of the file, and video frames that came
// too late tried again.
#include <filesystem>

#include "../platform/media/AudioFixtures.h"
#include "../platform/media/MediaTestSupport.h"
#include "DownloadsTestSupport.h"
#include "app/TANavigationController.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "downloads/TATableViewCell.h"
#include "platform/media/AudioPlayer.h"
#include "platform/testing/OversizedImages.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace tdl;
using namespace tdl::test;

namespace {

class RowPictures : public DownloadsTest {
  protected:
    void SetUp() override {
        DownloadsTest::SetUp();
        Application::resetSharedInstance();
        NavigationBar::resetAppearance();
    }
    void TearDown() override {
        if (window_) window_->setRootViewController(nullptr);
        window_.reset();
        KQAudioPlayerController::resetSharedInstance();
        AudioPlayer::setOutputSinkDescription("");
        DownloadsTest::TearDown();
    }

    // The manager's screen shown in its stack in a key window, its rows laid out.
    std::shared_ptr<DlMan> show() {
        auto manager = DlMan::sharedInstance();
        window_ = std::make_shared<Window>();
        window_->makeKeyAndVisible();
        window_->setRootViewController(std::make_shared<TANavigationController>(manager));
        manager->reloadMyData();
        manager->tableView()->layoutIfNeeded();
        return manager;
    }

    int rowOf(const DlMan& manager, const std::string& name) const {
        const auto& rows = manager.allFiles();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].file == name) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << name;
        return -1;
    }

    // The row of the file as the table shows it (nullptr when out of sight).
    std::shared_ptr<TATableViewCell> shownCell(DlMan& manager, const std::string& name) {
        auto table = manager.tableView();
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<TATableViewCell>(
            table->cellForRowAtIndexPath(IndexPath{1, rowOf(manager, name)}));
    }

    // A real MP3 of one second, tagged with a title and the picture given.
    static void makeSong(const std::string& path, const std::string& title, const std::string& picture) {
        audiotest::Tags tags;
        tags.title = title;
        tags.picture = std::vector<uint8_t>(picture.begin(), picture.end());
        ASSERT_TRUE(audiotest::makeSong(path, audiotest::Kind::Mp3, 1.0, tags)) << path;
    }

    static std::string png(int width, int height) {
        return Image::fromRGBA(width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0x7f))
            ->pngData();
    }

    std::shared_ptr<Window> window_;
};

}  // namespace

// A cover whose header claims 16000 x 16000 pixels (a PNG of a few tens of
// kilobytes) is refused from its header: the row shows at once, with the
// picture of its kind. Other covers are decoded at most at twice the row's
// 44 points.
TEST_F(RowPictures, SongCoversAreDecodedNoLargerThanTheRowShowsThem) {
    const struct {
        const char* file;
        const char* title;
        std::string cover;
        int width, height;  // 0: the picture of the kind
    } cases[] = {
        {"huge.mp3", "Huge", pngClaiming(16000, 16000), 0, 0},
        {"wide.mp3", "Wide", png(2000, 1000), 88, 44},
        {"tall.mp3", "Tall",
         Image::fromRGBA(1000, 3000, std::vector<uint8_t>(1000u * 3000u * 4u, 0x40))->jpegData(0.8), 29, 88},
        {"small.mp3", "Small", png(16, 16), 16, 16},
    };
    for (const auto& c : cases) makeSong(doc(c.file), c.title, c.cover);
    auto manager = show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto cell = shownCell(*manager, c.file);
        ASSERT_TRUE(cell) << "the row is in sight";
        EXPECT_EQ(cell->textLabel()->text(), c.title);
        auto image = cell->imageView()->image();
        if (c.width == 0) {
            EXPECT_EQ(image, Image::named("mp3.png"));
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
    }
}

TEST_F(RowPictures, ACoverIsReadOncePerVersionOfItsFile) {
    makeSong(doc("song.mp3"), "First", png(64, 64));
    auto manager = show();
    auto first = shownCell(*manager, "song.mp3")->imageView()->image();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelWidth(), 64);

    // Drawn again, after a read of the folder too: the same decoded picture.
    manager->tableView()->reloadData();
    EXPECT_EQ(shownCell(*manager, "song.mp3")->imageView()->image(), first);
    manager->reloadMyData();
    EXPECT_EQ(shownCell(*manager, "song.mp3")->imageView()->image(), first);

    // The file replaced by another song: its title and cover are read again.
    makeSong(scratch() + "/other.mp3", "Second", png(32, 32));
    std::filesystem::rename(scratch() + "/other.mp3", doc("song.mp3"));
    manager->reloadMyData();
    auto cell = shownCell(*manager, "song.mp3");
    EXPECT_EQ(cell->textLabel()->text(), "Second");
    ASSERT_TRUE(cell->imageView()->image());
    EXPECT_EQ(cell->imageView()->image()->pixelWidth(), 32);
}

// The music player opened from the Downloads screen on such a song plays it,
// with no cover (the cover cannot be decoded) rather than the whole picture.
TEST_F(RowPictures, TheMusicPlayerOpensOnASongWhoseCoverClaimsTooManyPixels) {
    AudioPlayer::setOutputSinkDescription("fakesink sync=true");
    KQAudioPlayerController::installFileListHooks();
    makeSong(doc("huge.mp3"), "Huge", pngClaiming(16000, 16000));
    auto manager = show();
    manager->didSelectRowAtIndexPath(*manager->tableView(), IndexPath{1, rowOf(*manager, "huge.mp3")});
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    auto player = KQAudioPlayerController::sharedInstance();
    EXPECT_TRUE(player->presentingViewController()) << "the player is on screen";
    EXPECT_EQ(player->titleLabel()->text(), "Huge");
    EXPECT_EQ(player->artworkView()->image(), nullptr);
    ASSERT_TRUE(player->player());
    EXPECT_TRUE(player->player()->isPlaying());
}

// A song whose tag holds a title of 4 MB and a comment of 2 MB: its row
// shows the title cut at a character (not the whole text, which the row
// cannot show), with its cover, and so does the music player opened on it.
TEST_F(RowPictures, ASongWithHugeTagTextsShowsItsTitleCut) {
    AudioPlayer::setOutputSinkDescription("fakesink sync=true");
    KQAudioPlayerController::installFileListHooks();
    const std::string title = audiotest::longText("Title ", 4 << 20);
    const std::string cover = png(64, 64);
    ASSERT_TRUE(audiotest::makeSongWithID3(
        doc("huge.mp3"), 1.0,
        audiotest::id3Tag({audiotest::id3TextFrame("TIT2", title),
                           audiotest::id3CommentFrame(audiotest::longText("Comment ", 2 << 20)),
                           audiotest::id3Frame("APIC", std::string("\0image/png\0\x03\0", 13) + cover)})));
    auto manager = show();
    auto cell = shownCell(*manager, "huge.mp3");
    ASSERT_TRUE(cell) << "the row is in sight";
    const std::string shown = cell->textLabel()->text();
    EXPECT_GT(shown.size(), 4000u);
    EXPECT_LE(shown.size(), 4096u);
    EXPECT_EQ(title.compare(0, shown.size(), shown), 0) << "the start of the title";
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
    ASSERT_TRUE(cell->imageView()->image());
    EXPECT_EQ(cell->imageView()->image()->pixelWidth(), 64);

    manager->didSelectRowAtIndexPath(*manager->tableView(), IndexPath{1, rowOf(*manager, "huge.mp3")});
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    auto player = KQAudioPlayerController::sharedInstance();
    EXPECT_EQ(player->titleLabel()->text(), shown);
    ASSERT_TRUE(player->player());
    EXPECT_TRUE(player->player()->isPlaying());
}

// A film whose first frame did not come in time shows the picture of its
// kind, and its frame at the next read of the folder.
TEST_F(RowPictures, AVideoWhoseFrameCameTooLateIsTriedAgainAtTheNextFolderRead) {
    ASSERT_TRUE(mediatest::makeVideo(doc("clip.mp4"), 160, 120));
    auto manager = DlMan::sharedInstance();
    manager->setThumbnailTimeout(0);  // no frame can come in no time
    show();
    EXPECT_EQ(shownCell(*manager, "clip.mp4")->imageView()->image(), Image::named("mp4.png"));

    manager->setThumbnailTimeout(60);  // a generous limit for a loaded machine
    manager->reloadMyData();
    auto frame = shownCell(*manager, "clip.mp4")->imageView()->image();
    ASSERT_TRUE(frame);
    EXPECT_NE(frame, Image::named("mp4.png"));
    EXPECT_EQ(frame->pixelWidth(), 160);
    EXPECT_EQ(frame->pixelHeight(), 120);
}
