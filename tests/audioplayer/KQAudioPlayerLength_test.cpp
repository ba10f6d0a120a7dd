// A song's length on every road to it: the song list's entry, the audio
// player, the seek slider, the remaining time and the now-playing information
// (read back over MPRIS) agree with the length decoding gives, for an MP3 of
// constant bitrate, one of variable bitrate with a Xing header and one without
// any length header; and they follow a length the player learns only while
// playing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "MusicTestSupport.h"
#include "audioplayer/KQAudioPlayerTableViewCell.h"
#include "platform/media/MprisService.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/SessionBusClient.h"

namespace tdl::testing {
namespace {

using Controller = KQAudioPlayerController;

struct LengthFile {
    const char* file;
    audiotest::Mp3Rate rate;
};
const LengthFile kFiles[] = {
    {"constant.mp3", audiotest::Mp3Rate::Constant},
    {"xing.mp3", audiotest::Mp3Rate::VariableWithXing},
    {"headerless.mp3", audiotest::Mp3Rate::VariableWithoutHeader},
};

// Seconds a "-M:SS" label shows.
double labelSeconds(const std::string& text) {
    int minutes = 0, seconds = 0;
    if (std::sscanf(text.c_str(), "-%d:%d", &minutes, &seconds) != 2) return -1;
    return minutes * 60 + seconds;
}

class LengthTest : public MusicTest {
  protected:
    static void SetUpTestSuite() {
        MusicTest::SetUpTestSuite();
        int freq = 300;
        for (const auto& f : kFiles) {
            const std::string path = songPath(f.file);
            ASSERT_TRUE(audiotest::writeMp3(path, 6.1, f.rate, freq += 50)) << f.file;
            ASSERT_EQ(audiotest::hasLengthHeader(path), f.rate == audiotest::Mp3Rate::VariableWithXing)
                << f.file;
            decoded_[&f - kFiles] = audiotest::decodedSeconds(path);
            ASSERT_NEAR(decoded_[&f - kFiles], 6.1, 0.2) << f.file;
        }
    }

    void SetUp() override {
        MusicTest::SetUp();
        if (g_getenv("DBUS_SESSION_BUS_ADDRESS") && bus_) mpris_ = MprisService::sharedInstance().start();
    }
    void TearDown() override {
        if (mpris_) MprisService::sharedInstance().stop();
        MusicTest::TearDown();
    }

    // mpris:length in seconds as the desktop reads it; -1 when there is none.
    double mprisLength() {
        GVariant* meta = bus_.playerProperty("Metadata");
        if (!meta) return -1;
        gint64 length = -1;
        if (!g_variant_lookup(meta, "mpris:length", "x", &length)) length = -1;
        g_variant_unref(meta);
        return length < 0 ? -1 : length / 1e6;
    }

    // Every figure of the track playing against the decoded length.
    void expectLength(Controller& c, double decoded) {
        auto p = c.player();
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->isPlaying());
        const auto& entry = (*c.soundFiles())[c.selectedIndex()];
        EXPECT_NEAR(entry->duration(), decoded, 0.5) << "the entry";
        EXPECT_NEAR(p->duration(), decoded, 0.5) << "the audio player";
        EXPECT_NEAR(c.progressSlider()->maximumValue(), decoded, 0.5) << "the seek slider";
        const auto& info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        ASSERT_TRUE(info && info->playbackDuration);
        EXPECT_NEAR(*info->playbackDuration, decoded, 0.5) << "the now-playing information";
        if (mpris_) {
            EXPECT_NEAR(mprisLength(), decoded, 0.5) << "mpris:length";
        }

        // The thumb dragged near the end goes there, not back.
        p->pause();
        c.progressSlider()->setValueFromUser(c.progressSlider()->maximumValue() - 1.0f);
        EXPECT_NEAR(p->currentTime(), decoded - 1.0, 0.5) << "the seek";
        c.updateCurrentTime();
        EXPECT_NEAR(labelSeconds(c.durationLabel()->text()), decoded - p->currentTime(), 1.5)
            << "the remaining time " << c.durationLabel()->text();
    }

    static double decoded_[3];
    mediatest::SessionBusClient bus_;
    bool mpris_ = false;
};

double LengthTest::decoded_[3] = {};

// The player shown in a window, overlay open, as a user has it.
struct Shown {
    std::shared_ptr<Controller> c = Controller::create(std::nullopt, "/", 0);
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    Shown(const Controller::Playlist& list, unsigned index) {
        c->setSoundFiles(list, "/songs", index);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->presentViewController(c, false);
        c->showOverlayView();
    }
};

TEST_F(LengthTest, EveryRoadToASongGivesItsDecodedLength) {
    enum Road { NewPlaylist, ListRow, EndOfTrackWrap, Next, Previous, Shuffle };
    const struct {
        Road road;
        const char* name;
    } roads[] = {
        {NewPlaylist, "a new playlist (the file list's Play)"},
        {ListRow, "a tap on its row in the song list"},
        {EndOfTrackWrap, "repeat all: the end of the last song wraps round to it"},
        {Next, "the next button"},
        {Previous, "the previous button"},
        {Shuffle, "shuffle's draw"},
    };
    for (const auto& f : kFiles) {
        const double decoded = decoded_[&f - kFiles];
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(f.file) + ", " + r.name);
            // The song comes first where the road leads back, second where it leads on.
            const bool first = r.road == EndOfTrackWrap || r.road == Previous;
            auto list = first ? playlist({f.file, "alpha.mp3"}) : playlist({"alpha.mp3", f.file});
            const unsigned song = first ? 0 : 1;
            Shown shown(list, r.road == NewPlaylist ? song : 1 - song);
            Controller& c = *shown.c;
            switch (r.road) {
                case NewPlaylist:
                    break;
                case ListRow: {
                    c.showSongFiles();
                    c.songTableView()->layoutIfNeeded();
                    auto cell = std::dynamic_pointer_cast<KQAudioPlayerTableViewCell>(
                        c.songTableView()->cellForRowAtIndexPath(IndexPath{0, int(song)}));
                    ASSERT_TRUE(cell);
                    EXPECT_EQ(cell->duration(), "0:06") << "the row's length";
                    c.songTableView()->selectRowFromUser(IndexPath{0, int(song)});
                    break;
                }
                case EndOfTrackWrap:
                    c.toggleRepeat();  // all
                    ASSERT_TRUE(playToTheEnd(c));
                    break;
                case Next:
                    c.next();
                    break;
                case Previous:
                    c.previous();
                    break;
                case Shuffle:
                    c.toggleShuffle();
                    c.setRandomSource([song] { return song; });
                    c.next();
                    break;
            }
            ASSERT_EQ(c.selectedIndex(), song);
            expectLength(c, decoded);
        }
    }
}

// Each kind of MP3 behind an ID3v2 tag whose title is 8 MB: GStreamer's own
// tag reading would load every frame whole (a 40 MB title held the opening
// for seconds and took hundreds of MB); the player hands it the audio
// without the tag, and the song opens, plays, has its decoded length and seeks.
TEST_F(LengthTest, ASongBehindAHugeTagPlaysWithoutGStreamerReadingTheTag) {
    const std::string title = audiotest::longText("Title ", 8 << 20);
    const std::string tag = audiotest::id3Tag(
        {audiotest::id3TextFrame("TIT2", title), audiotest::id3CommentFrame(std::string(2 << 20, 'c'))});
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.file);
        const std::string name = std::string("huge-") + f.file;
        {
            std::ofstream out(songPath(name), std::ios::binary | std::ios::trunc);
            out << tag << audiotest::afterID3(audiotest::fileBytes(songPath(f.file)));
            ASSERT_TRUE(out.flush());
        }
        Shown shown(playlist({name}), 0);
        Controller& c = *shown.c;
        auto p = c.player();
        ASSERT_TRUE(p) << "the song opens";
        ASSERT_TRUE(p->isPlaying());
        ASSERT_TRUE(RunLoop::runUntil([&] { return p->currentTime() > 0.2; }, 10)) << "it plays";

        GstTagList* tags = nullptr;
        g_signal_emit_by_name(p->pipeline(), "get-audio-tags", 0, &tags);
        gchar* seen = nullptr;
        if (tags && gst_tag_list_get_string(tags, GST_TAG_TITLE, &seen)) {
            EXPECT_LT(strlen(seen), 64u << 10) << "GStreamer read the title whole";
            g_free(seen);
        }
        if (tags) gst_tag_list_unref(tags);
        EXPECT_TRUE(c.titleLabel()->text().starts_with("Title "))
            << "the title from the player's own reading";
        expectLength(c, decoded_[&f - kFiles]);
    }
}

// A raw AAC stream saved as .m4a: nothing tells its length before it plays,
// and GStreamer learns it from the first frames.
TEST_F(LengthTest, ALengthLearntWhilePlayingReachesTheSliderTheLabelAndMpris) {
    const std::string path = songPath("stream.m4a");
    ASSERT_TRUE(audiotest::encodeTone(path, 6.1, "avenc_aac ! aacparse ! audio/mpeg,stream-format=adts"));
    const double decoded = audiotest::decodedSeconds(path);
    ASSERT_NEAR(decoded, 6.1, 0.2);

    Shown shown(playlist({"stream.m4a"}), 0);
    Controller& c = *shown.c;
    ASSERT_TRUE(c.player());
    ASSERT_TRUE(RunLoop::runUntil([&] { return std::abs(c.player()->duration() - decoded) < 0.5; }, 10))
        << "GStreamer tells the length while playing: " << c.player()->duration();
    EXPECT_NEAR(c.progressSlider()->maximumValue(), decoded, 0.5);
    EXPECT_NEAR(labelSeconds(c.durationLabel()->text()), decoded - c.player()->currentTime(), 1.5)
        << c.durationLabel()->text();
    const auto& info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info && info->playbackDuration);
    EXPECT_NEAR(*info->playbackDuration, decoded, 0.5);
    if (mpris_) {
        EXPECT_NEAR(mprisLength(), decoded, 0.5);
    }
}

}  // namespace
}  // namespace tdl::testing
