// The M4A export: the stretch asked for, AAC in an MPEG-4 container, the
// audio mix's volume steps, a video's sound, cancellation, and the ways an
// export fails without leaving a file.
#include "platform/media/AssetExportSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/foundation/Background.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AacEncoder.h"
#include "tests/platform/media/MediaFiles.h"

namespace tdl::testing {
namespace {

namespace fs = std::filesystem;
using Status = AssetExportSession::Status;

constexpr double kAacFrame = 1024.0 / 44100.0;

class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(out()); }
    void TearDown() override { fs::remove_all(out()); }

    static std::string out() {
        return MediaFiles::shared().folder + "/out-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    std::shared_ptr<AssetExportSession> session(const std::string& source, const std::string& output) {
        auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(source));
        auto s = AssetExportSession::exportSessionWithAsset(asset, AssetExportSession::PresetAppleM4A);
        s->setOutputFileType(AssetExportSession::FileTypeAppleM4A);
        s->setOutputURL(URL::fileURLWithPath(output));
        return s;
    }

    // Runs the export to its end; false when its completion never came.
    static bool exportAndWait(AssetExportSession& s, double seconds = 60) {
        bool done = false;
        bool onMain = false;
        s.exportAsynchronously([&] {
            done = true;
            onMain = isMainThread();
        });
        bool ok = RunLoop::runUntil([&] { return done; }, seconds);
        EXPECT_TRUE(onMain);
        return ok;
    }

    static MediaTimeRange seconds(int64_t start, int64_t length) {
        return {MediaTime::make(start, 1), MediaTime::make(length, 1)};
    }
};

TEST_F(ExportTest, TheStretchIsWrittenAsAacInAnMpeg4File) {
    std::string file = out() + "/stretch.m4a";
    auto s = session(MediaFiles::shared().taggedMp3, file);
    EXPECT_EQ(s->supportedFileTypes(), std::vector<std::string>{"com.apple.m4a-audio"});
    s->setTimeRange(seconds(5, 10));
    ASSERT_TRUE(exportAndWait(*s));
    ASSERT_EQ(s->status(), Status::Completed) << (s->error() ? s->error()->description() : "");
    EXPECT_FALSE(s->error());
    Discovered d = discoverFile(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.container, "video/quicktime");
    ASSERT_EQ(d.audioCodecs, std::vector<std::string>{"audio/mpeg"});  // AAC is MPEG-4 audio
    EXPECT_TRUE(d.videoCodecs.empty());
    EXPECT_NEAR(d.seconds, 10.0, kAacFrame);
    // The sound is the tone at its own level throughout.
    DecodedSound sound = decodeSound(file);
    double middle = sound.rms(4, 6);
    EXPECT_GT(middle, 0.2);
    EXPECT_NEAR(sound.rms(0.1, 1) / middle, 1.0, 0.1);
    EXPECT_NEAR(sound.rms(9, 9.9) / middle, 1.0, 0.1);
}

TEST_F(ExportTest, NoFrameIsLostAndTheSongsTagsGoWithIt) {
    // Lengths that end inside an AAC frame, shorter and longer than the
    // frames the export hands the muxer at once: the file is never shorter
    // than the stretch (its last frame is kept) and at most a frame longer.
    for (int length : {2, 7, 13}) {
        std::string file = out() + "/length-" + std::to_string(length) + ".m4a";
        auto s = session(MediaFiles::shared().taggedMp3, file);
        s->setTimeRange(seconds(5, length));
        ASSERT_TRUE(exportAndWait(*s));
        ASSERT_EQ(s->status(), Status::Completed) << length;
        Discovered d = discoverFile(file);
        ASSERT_TRUE(d.ok) << length;
        EXPECT_GE(d.seconds, length - 0.001) << length;
        EXPECT_LE(d.seconds, length + kAacFrame) << length;

        auto exported = URLAsset::assetWithURL(URL::fileURLWithPath(file));
        bool loaded = false;
        exported->loadValuesAsynchronously({URLAsset::KeyCommonMetadata}, [&] { loaded = true; });
        ASSERT_TRUE(RunLoop::runUntil([&] { return loaded; }, 30));
        std::map<std::string, std::string> tags;
        for (const MetadataItem& item : exported->commonMetadata())
            if (item.commonKey && item.stringValue) tags[*item.commonKey] = *item.stringValue;
        EXPECT_EQ(tags[MetadataItem::CommonKeyTitle], "Test Tone") << length;
        EXPECT_EQ(tags[MetadataItem::CommonKeyArtist], "Signal Lab") << length;
    }
}

TEST_F(ExportTest, VolumePointsAreStepsOnTheAssetsTimes) {
    std::string file = out() + "/faded.m4a";
    auto s = session(MediaFiles::shared().taggedMp3, file);
    s->setTimeRange(seconds(10, 12));
    auto params = AudioMixInputParameters::audioMixInputParametersWithTrack(
        AssetTrack{1, AssetTrack::MediaTypeAudio, 0});
    params->setVolume(0.1f, MediaTime::make(10, 1));
    params->setVolume(0.5f, MediaTime::make(12, 1));
    params->setVolume(1.0f, MediaTime::make(14, 1));
    params->setVolume(0.2f, MediaTime::make(21, 1));
    auto mix = AudioMix::audioMix();
    mix->setInputParameters({params});
    s->setAudioMix(mix);
    ASSERT_TRUE(exportAndWait(*s));
    ASSERT_EQ(s->status(), Status::Completed);
    DecodedSound sound = decodeSound(file);
    double full = sound.rms(5, 10);
    ASSERT_GT(full, 0.2);
    // In the file: 0.1 for two seconds, 0.5 for two, then full, and 0.2 in the last second.
    EXPECT_NEAR(sound.rms(0.1, 1.9) / full, 0.1, 0.02);
    EXPECT_NEAR(sound.rms(2.1, 3.9) / full, 0.5, 0.05);
    EXPECT_NEAR(sound.rms(4.1, 10.9) / full, 1.0, 0.05);
    EXPECT_NEAR(sound.rms(11.1, 11.9) / full, 0.2, 0.03);
}

TEST_F(ExportTest, AVideosSoundIsExportedLikeASongs) {
    std::string file = out() + "/clip.m4a";
    auto s = session(MediaFiles::shared().video, file);
    s->setTimeRange(seconds(30, 8));
    ASSERT_TRUE(exportAndWait(*s));
    ASSERT_EQ(s->status(), Status::Completed) << (s->error() ? s->error()->description() : "");
    Discovered d = discoverFile(file);
    EXPECT_EQ(d.audioCodecs.size(), 1u);
    EXPECT_TRUE(d.videoCodecs.empty());
    EXPECT_NEAR(d.seconds, 8.0, kAacFrame);
}

TEST_F(ExportTest, CancellingEndsCancelledAndRemovesThePartialFile) {
    // Cancelled while it runs.
    std::string file = out() + "/cancelled.m4a";
    auto s = session(MediaFiles::shared().taggedMp3, file);
    bool done = false;
    s->exportAsynchronously([&] { done = true; });
    s->cancelExport();
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 30));
    EXPECT_EQ(s->status(), Status::Cancelled);
    EXPECT_FALSE(fs::exists(file));

    // Cancelled before it started: it ends at once, and a second start does nothing.
    auto early = session(MediaFiles::shared().taggedMp3, out() + "/early.m4a");
    early->cancelExport();
    ASSERT_TRUE(exportAndWait(*early));
    EXPECT_EQ(early->status(), Status::Cancelled);
    int calls = 0;
    early->exportAsynchronously([&] { ++calls; });
    RunLoop::runFor(0.1);
    EXPECT_EQ(calls, 0);
}

TEST_F(ExportTest, FailuresLeaveNoFileAndSayWhy) {
    struct Case {
        const char* name;
        std::string source;
        std::string preset;
        std::string type;
        MediaTimeRange range;
        bool existing;
    };
    const auto& m = MediaFiles::shared();
    const Case cases[] = {
        {"not media", m.notMedia, AssetExportSession::PresetAppleM4A, "com.apple.m4a-audio", seconds(0, 5),
         false},
        {"missing file", m.folder + "/gone.mp3", AssetExportSession::PresetAppleM4A, "com.apple.m4a-audio",
         seconds(0, 5), false},
        {"other preset", m.taggedMp3, AssetExportSession::PresetMediumQuality, "com.apple.quicktime-movie",
         seconds(0, 5), false},
        {"wrong type", m.taggedMp3, AssetExportSession::PresetAppleM4A, "com.apple.quicktime-movie",
         seconds(0, 5), false},
        {"empty range", m.taggedMp3, AssetExportSession::PresetAppleM4A, "com.apple.m4a-audio", seconds(5, 0),
         false},
        {"output exists", m.taggedMp3, AssetExportSession::PresetAppleM4A, "com.apple.m4a-audio",
         seconds(0, 5), true},
        {"after the end", m.taggedMp3, AssetExportSession::PresetAppleM4A, "com.apple.m4a-audio",
         seconds(50, 5), false},
    };
    for (const Case& c : cases) {
        std::string file = out() + "/" + c.name + ".m4a";
        if (c.existing) std::ofstream(file) << "old";
        auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(c.source));
        auto s = AssetExportSession::exportSessionWithAsset(asset, c.preset);
        s->setOutputFileType(c.type);
        s->setOutputURL(URL::fileURLWithPath(file));
        s->setTimeRange(c.range);
        ASSERT_TRUE(exportAndWait(*s)) << c.name;
        EXPECT_EQ(s->status(), Status::Failed) << c.name;
        ASSERT_TRUE(s->error().has_value()) << c.name;
        EXPECT_FALSE(s->error()->description().empty());
        EXPECT_EQ(fs::exists(file), c.existing) << c.name;
        if (c.existing) {
            EXPECT_EQ(fs::file_size(file), 3u) << c.name;  // left alone
        }
    }
}

// The encoder's early load of libavcodec is background work like any other:
// with no thread to give it, the log says so and the encoder still opens, by
// loading the library itself. Run in a process of its own, whose first
// encoder this is (the early load is tried once per process).
TEST(AacEncoderLoad, WithNoWorkerTheEarlyLoadIsLoggedAndTheEncoderStillOpens) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            failBackgroundStartsForTesting(true);
            AacEncoder::preload();
            failBackgroundStartsForTesting(false);
            std::string error;
            auto encoder = AacEncoder::open(44100, 2, 128000, &error);
            std::fprintf(stderr, "opened: %s\n", encoder ? "yes" : error.c_str());
            std::exit(encoder ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Could not start a background worker");
}

}  // namespace
}  // namespace tdl::testing
