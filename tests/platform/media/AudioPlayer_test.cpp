// The audio player on real MP3 and M4A files, played into a sink that keeps
// real time but makes no sound.
#include "platform/media/AudioPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AudioFixtures.h"
#include "MediaTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"

using namespace tdl;
using namespace mediatest;
using namespace audiotest;

namespace {

// Logs each delegate callback as a string in arrival order, so tests can compare the whole
// sequence. For example, {"finished"} proves the end came once with nothing before it.
struct Recorder : AudioPlayerDelegate {
    std::vector<std::string> calls;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override {
        calls.push_back(ok ? "finished" : "finished unsuccessfully");
    }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&, const std::string& error) override {
        calls.push_back("decode error: " + error);
    }
    void audioPlayerBeginInterruption(AudioPlayer&) override { calls.push_back("begin interruption"); }
    void audioPlayerEndInterruption(AudioPlayer&) override { calls.push_back("end interruption"); }
};

class AudioPlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        ASSERT_TRUE(writeTone(*dir_ / "two.mp3", 2.0, Kind::Mp3));
        ASSERT_TRUE(writeTone(*dir_ / "short.m4a", 1.0, Kind::M4a));
        writeFile(*dir_ / "page.mp3", "<html>not audio</html>");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // A fakesink with sync=true keeps real time without making sound, so positions advance with
    // the clock. Resetting the shared session keeps an earlier test's current player, volume or
    // category from leaking in.
    void SetUp() override {
        AudioPlayer::setOutputSinkDescription("fakesink sync=true");
        AudioSession::resetSharedInstance();
    }
    void TearDown() override {
        AudioSession::resetSharedInstance();
        // Runs work still queued from this test now, rather than during the next test.
        RunLoop::drain();
    }
    static std::string path(const std::string& name) { return *dir_ / name; }
    static std::string url(const std::string& name) { return "file://" + path(name); }

    // Posts what the sound server's sink posts when it corks or uncorks our stream.
    static void requestState(AudioPlayer& player, GstState state) {
        // The request-state message is posted on the output volume element's behalf, standing for
        // the sink. The player must take PAUSED as its stream being corked and PLAYING as it being
        // uncorked.
        GstElement* sink = player.outputVolumeElement();
        gst_element_post_message(sink, gst_message_new_request_state(GST_OBJECT(sink), state));
    }

    static ScratchDir* dir_;
};
ScratchDir* AudioPlayerTest::dir_ = nullptr;

TEST_F(AudioPlayerTest, CreationPrerollsAndReportsWhatCannotBePlayed) {
    std::string error;
    auto player = AudioPlayer::createWithContentsOfURL(url("two.mp3"), &error);
    ASSERT_TRUE(player) << error;
    EXPECT_TRUE(error.empty());
    // The duration is known before play is called, so creation itself must preroll the pipeline
    // far enough to learn the length.
    EXPECT_NEAR(player->duration(), 2.0, 0.15) << "known right after creation";
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
    EXPECT_EQ(player->url(), url("two.mp3"));

    auto m4a = AudioPlayer::createWithContentsOfURL(path("short.m4a"), &error);  // a plain path works too
    ASSERT_TRUE(m4a) << error;
    EXPECT_NEAR(m4a->duration(), 1.0, 0.15);

    for (const char* bad : {"missing.mp3", "page.mp3"}) {
        error.clear();
        // A missing file and a non-audio file must both return nullptr and fill error. The empty
        // URL must return nullptr as well.
        EXPECT_EQ(AudioPlayer::createWithContentsOfURL(url(bad), &error), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_EQ(AudioPlayer::createWithContentsOfURL("", &error), nullptr);
}

TEST_F(AudioPlayerTest, PlaysPausesStopsAndResumesWhereItStopped) {
    auto player = AudioPlayer::createWithContentsOfURL(url("two.mp3"), nullptr);
    ASSERT_TRUE(player);
    auto& session = AudioSession::sharedInstance();
    EXPECT_EQ(session.playbackStatus(), AudioSession::PlaybackStatus::Stopped);

    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    // play makes this player the session's current one with status Playing. pause then moves the
    // status to Paused, and stop moves it to Stopped.
    EXPECT_EQ(session.currentPlayer(), player);
    EXPECT_EQ(session.playbackStatus(), AudioSession::PlaybackStatus::Playing);
    // Waits on the run loop, for at most 5 s, until more than 0.3 s has played.
    EXPECT_TRUE(RunLoop::runUntil([&] { return player->currentTime() > 0.3; }, 5));

    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(session.playbackStatus(), AudioSession::PlaybackStatus::Paused);
    double paused = player->currentTime();
    RunLoop::runFor(0.3);
    EXPECT_NEAR(player->currentTime(), paused, 0.02) << "time stands still while paused";

    player->stop();
    EXPECT_EQ(session.playbackStatus(), AudioSession::PlaybackStatus::Stopped);
    EXPECT_NEAR(player->currentTime(), paused, 0.05) << "stop keeps the position";
    ASSERT_TRUE(player->play());
    // After stop, play starts from the kept position instead of from 0.
    EXPECT_NEAR(player->currentTime(), paused, 0.1) << "and playing again resumes there";
}

TEST_F(AudioPlayerTest, SeekingMovesThePositionWithinTheFile) {
    auto player = AudioPlayer::createWithContentsOfURL(url("two.mp3"), nullptr);
    ASSERT_TRUE(player);
    player->setCurrentTime(1.25);
    EXPECT_NEAR(player->currentTime(), 1.25, 0.05);
    player->setCurrentTime(99);
    // Seeking past the end clamps to the duration, and a negative time clamps to 0.
    EXPECT_NEAR(player->currentTime(), player->duration(), 0.1) << "clamped to the end";
    player->setCurrentTime(-3);
    EXPECT_NEAR(player->currentTime(), 0, 0.05);
}

// With no loops, playing from 1.6 s of the 2 s file ends about 0.4 s later. With one loop, the
// first end must restart the file silently, seen as the position dropping below 1 s. The second
// end is then the only one reported.
TEST_F(AudioPlayerTest, TheEndOfTheFileIsReportedOnceAfterItsLoops) {
    struct Case {
        int loops;
        double playFrom;
    } cases[] = {{0, 1.6}, {1, 1.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loops);
        auto player = AudioPlayer::createWithContentsOfURL(url("two.mp3"), nullptr);
        ASSERT_TRUE(player);
        auto delegate = std::make_shared<Recorder>();
        player->setDelegate(delegate);
        player->setNumberOfLoops(c.loops);
        player->setCurrentTime(c.playFrom);
        ASSERT_TRUE(player->play());
        if (c.loops > 0) {
            // The loop starts the file again without a word to the delegate.
            ASSERT_TRUE(RunLoop::runUntil([&] { return player->currentTime() < 1.0; }, 5));
            EXPECT_TRUE(delegate->calls.empty());
            // Seeking close to the end again keeps the wait for the final end short.
            player->setCurrentTime(1.7);
        }
        ASSERT_TRUE(RunLoop::runUntil([&] { return !delegate->calls.empty(); }, 5));
        EXPECT_EQ(delegate->calls, std::vector<std::string>{"finished"});
        EXPECT_FALSE(player->isPlaying());
        // After the last end, the position returns to 0, so a new play starts the file over.
        EXPECT_NEAR(player->currentTime(), 0, 0.05) << "ready to play again from the start";
    }
}

// Corking a playing stream begins an interruption: the delegate is told, the player stops playing
// and the session shows Paused. Uncorking only tells the delegate the interruption ended.
TEST_F(AudioPlayerTest, TheSoundServerCorkingTheStreamIsAnInterruption) {
    auto player = AudioPlayer::createWithContentsOfURL(url("two.mp3"), nullptr);
    ASSERT_TRUE(player);
    auto delegate = std::make_shared<Recorder>();
    player->setDelegate(delegate);
    ASSERT_TRUE(player->play());

    requestState(*player, GST_STATE_PAUSED);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !delegate->calls.empty(); }, 5));
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"begin interruption"});
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(AudioSession::sharedInstance().playbackStatus(), AudioSession::PlaybackStatus::Paused);

    requestState(*player, GST_STATE_PLAYING);
    ASSERT_TRUE(RunLoop::runUntil([&] { return delegate->calls.size() == 2; }, 5));
    EXPECT_EQ(delegate->calls.back(), "end interruption");
    EXPECT_FALSE(player->isPlaying()) << "resuming is the delegate's decision";

    // Uncorking a stream that was never corked, or corking a paused one, is no interruption.
    requestState(*player, GST_STATE_PLAYING);
    requestState(*player, GST_STATE_PAUSED);
    RunLoop::runFor(0.2);
    EXPECT_EQ(delegate->calls.size(), 2u);
}

// Errors are posted on the bus as if from the output element. A stream decode error reaches
// audioPlayerDecodeErrorDidOccur with its message text, while a resource read error ends playback
// as unsuccessful. In both cases play must work again afterwards.
TEST_F(AudioPlayerTest, ErrorsWhilePlayingReachTheDelegateByKind) {
    struct Case {
        GQuark domain;
        int code;
        const char* expected;
    } cases[] = {
        {GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "decode error: broken frame"},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "finished unsuccessfully"},
    };
    for (const auto& c : cases) {
        auto player = AudioPlayer::createWithContentsOfURL(url("two.mp3"), nullptr);
        ASSERT_TRUE(player);
        auto delegate = std::make_shared<Recorder>();
        player->setDelegate(delegate);
        ASSERT_TRUE(player->play());
        GError* error = g_error_new_literal(c.domain, c.code, "broken frame");
        GstElement* from = player->outputVolumeElement();
        gst_element_post_message(from, gst_message_new_error(GST_OBJECT(from), error, "test"));
        g_error_free(error);
        ASSERT_TRUE(RunLoop::runUntil([&] { return !delegate->calls.empty(); }, 5));
        EXPECT_EQ(delegate->calls, std::vector<std::string>{c.expected});
        EXPECT_FALSE(player->isPlaying());
        EXPECT_TRUE(player->play()) << "a new start opens the file again";
    }
}

// The player's own volume is the pipeline's "volume" property, while the session's output volume
// is the output element's "amplification". Players created later take the session value, and
// session changes reach every live player.
TEST_F(AudioPlayerTest, ThePlayersVolumeLeavesTheSessionsOutputVolumeAlone) {
    auto& session = AudioSession::sharedInstance();
    session.setOutputVolume(0.4);
    auto first = AudioPlayer::createWithContentsOfURL(url("two.mp3"), nullptr);
    ASSERT_TRUE(first);
    auto outputOf = [](AudioPlayer& p) {
        float v = -1;
        g_object_get(p.outputVolumeElement(), "amplification", &v, nullptr);
        return double(v);
    };
    auto ownOf = [](AudioPlayer& p) {
        double v = -1;
        g_object_get(p.pipeline(), "volume", &v, nullptr);
        return v;
    };
    EXPECT_NEAR(outputOf(*first), 0.4, 1e-6);

    first->setVolume(0.5);
    EXPECT_DOUBLE_EQ(ownOf(*first), 0.5);
    // setVolume clamps to the range, so 7 reads back as 1.0.
    first->setVolume(7);
    EXPECT_DOUBLE_EQ(first->volume(), 1.0);

    // The next track's player at full volume of its own still sounds at the session's volume.
    auto next = AudioPlayer::createWithContentsOfURL(url("short.m4a"), nullptr);
    ASSERT_TRUE(next);
    next->setVolume(1.0);
    EXPECT_DOUBLE_EQ(session.outputVolume(), 0.4);
    EXPECT_NEAR(outputOf(*next), 0.4, 1e-6);

    session.setOutputVolume(0.8);
    EXPECT_NEAR(outputOf(*first), 0.8, 1e-6);
    EXPECT_NEAR(outputOf(*next), 0.8, 1e-6);
}

// The session shows the player that last called play. Stopping a, which is no longer shown, leaves
// b's Playing status.
TEST_F(AudioPlayerTest, TheSessionShowsTheLatestPlayerAndForgetsItWhenItGoes) {
    auto& session = AudioSession::sharedInstance();
    int changes = 0;
    session.addObserver(this, [&] { ++changes; });
    auto a = AudioPlayer::createWithContentsOfURL(url("two.mp3"), nullptr);
    auto b = AudioPlayer::createWithContentsOfURL(url("short.m4a"), nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->play());
    ASSERT_TRUE(b->play());
    EXPECT_EQ(session.currentPlayer(), b);
    a->stop();
    EXPECT_EQ(session.playbackStatus(), AudioSession::PlaybackStatus::Playing) << "a is no longer shown";
    int before = changes;
    // Destroying the shown player must notify observers and clear the session's current player,
    // leaving its status Stopped.
    b.reset();
    EXPECT_GT(changes, before);
    EXPECT_EQ(session.currentPlayer(), nullptr);
    EXPECT_EQ(session.playbackStatus(), AudioSession::PlaybackStatus::Stopped);
    session.removeObserver(this);
}

TEST(AudioSession, ThePlaybackCategoryGivesStreamsTheMusicRole) {
    auto& session = AudioSession::sharedInstance();
    // The reference taken before the reset is used after it, so the reset must clear the same
    // object's state rather than replace it.
    AudioSession::resetSharedInstance();
    EXPECT_EQ(session.mediaRole(), "");
    // Only the playback category is accepted here, and activating with it gives streams the
    // "music" role.
    EXPECT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback));
    EXPECT_FALSE(session.setCategory("AVAudioSessionCategoryRecord"));
    session.setActive(true);
    EXPECT_EQ(session.mediaRole(), "music");
    EXPECT_TRUE(session.isActive());
    // The output volume clamps to 1.0, just like a player's volume.
    session.setOutputVolume(3);
    EXPECT_DOUBLE_EQ(session.outputVolume(), 1.0);
    AudioSession::resetSharedInstance();
}

}  // namespace
