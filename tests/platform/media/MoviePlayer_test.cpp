#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MoviePipeline.h"
#include "platform/media/VideoFrameSource.h"
#include "platform/testing/LoopbackServer.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/media/MovieTestSupport.h"

namespace tdl {
namespace {

using mediatest::MediaEnvironment;
using mediatest::NotificationLog;

std::shared_ptr<MPMoviePlayerController> startPlayer(const std::string& address) {
    auto url = URL::parse(address.find("://") == std::string::npos ? "file://" + address : address);
    EXPECT_TRUE(url) << address;
    auto player = std::make_shared<MPMoviePlayerController>(*url);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    return player;
}

bool waitPlaying(MPMoviePlayerController& p, double timeout = 10) {
    return RunLoop::runUntil([&] { return p.playbackState() == MPMoviePlaybackState::Playing; }, timeout);
}

int finishReason(const Notification& n) {
    auto* d = n.userInfo.dict();
    if (!d) return -1;
    auto it = d->find(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey);
    return it == d->end() ? -1 : int(it->second.toInteger().value_or(-1));
}

class MoviePlayerTest : public ::testing::TestWithParam<const char*> {
  protected:
    MediaEnvironment env;
};

TEST_P(MoviePlayerTest, PlaysAFileWithItsFramesSoundAndNotifications) {
    test::FilmSpec spec;
    spec.container = GetParam();
    std::string film = test::testFilm(spec);
    ASSERT_FALSE(film.empty()) << "could not make a " << spec.container << " film";
    NotificationLog log;
    auto player = startPlayer(film);
    ASSERT_TRUE(waitPlaying(*player));
    EXPECT_NEAR(player->duration(), 10.0, 0.3);
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->frames()->framesReceived() > 3; }));
    EXPECT_EQ(player->naturalSize().width, 160);
    EXPECT_EQ(player->naturalSize().height, 120);
    ASSERT_TRUE(RunLoop::runUntil([&] { return env.speakers->sampleCount() > 9600; }));
    EXPECT_NEAR(env.speakers->recentFrequency(0.15), 440, 25);

    EXPECT_EQ(log.count(MPMoviePlayerNowPlayingMovieDidChangeNotification), 1u);
    // Load states: playable once loaded, then playable and playthrough-OK for a file.
    EXPECT_EQ(log.count(MPMoviePlayerLoadStateDidChangeNotification), 2u);
    EXPECT_EQ(player->loadState(), MPMovieLoadState::Playable | MPMovieLoadState::PlaythroughOK);
    EXPECT_EQ(log.count(MPMoviePlayerPlaybackStateDidChangeNotification), 1u);
    EXPECT_EQ(log.entries.back().sender, player.get());
}

INSTANTIATE_TEST_SUITE_P(Containers, MoviePlayerTest, ::testing::Values("mp4", "webm"));

class MoviePlayerBehaviour : public ::testing::Test {
  protected:
    MediaEnvironment env;
    std::string film = test::testFilm();
    void SetUp() override { ASSERT_FALSE(film.empty()); }

    // Serves the test film at PATH on the loopback server.
    void serveFilm(LoopbackServer& server, const std::string& path) const {
        std::ifstream in(film, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        LoopbackServer::Resource resource;
        resource.body = bytes.str();
        resource.contentType = "video/mp4";
        server.serve(path, resource);
    }
};

TEST_F(MoviePlayerBehaviour, RateOneAndAHalfAdvancesFasterKeepsPitchAndPostsNoStateChange) {
    auto player = startPlayer(film);
    ASSERT_TRUE(waitPlaying(*player));
    NotificationLog log(player.get());
    player->setCurrentPlaybackRate(1.5f);
    RunLoop::runFor(0.4);  // the rate's seek settles
    double t0 = player->currentPlaybackTime();
    int64_t w0 = g_get_monotonic_time();
    RunLoop::runFor(2.0);
    double advanced = player->currentPlaybackTime() - t0;
    double wall = double(g_get_monotonic_time() - w0) / 1e6;
    EXPECT_NEAR(advanced / wall, 1.5, 0.2);
    EXPECT_NEAR(env.speakers->recentFrequency(0.3), 440, 25) << "the pitch must not rise with the rate";
    EXPECT_EQ(log.count(MPMoviePlayerPlaybackStateDidChangeNotification), 0u);
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackState::Playing);
    EXPECT_FLOAT_EQ(player->currentPlaybackRate(), 1.5f);

    // Pause and play, and a rewind seek, keep the rate and the pitch.
    player->pause();
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackState::Paused);
    RunLoop::runFor(0.3);
    player->play();
    ASSERT_TRUE(waitPlaying(*player));
    player->setCurrentPlaybackTime(player->currentPlaybackTime() - 2);
    RunLoop::runFor(0.4);
    t0 = player->currentPlaybackTime();
    w0 = g_get_monotonic_time();
    RunLoop::runFor(1.5);
    advanced = player->currentPlaybackTime() - t0;
    wall = double(g_get_monotonic_time() - w0) / 1e6;
    EXPECT_NEAR(advanced / wall, 1.5, 0.2);
    EXPECT_NEAR(env.speakers->recentFrequency(0.3), 440, 25);
}

// Width and height of the newest frame handed to the window (0 x 0 before any).
std::pair<int, int> newestFrameSize(MPMoviePlayerController& player) {
    GstSamplePtr sample = player.frames()->latest();
    GstCaps* caps = sample ? gst_sample_get_caps(sample.get()) : nullptr;
    if (!caps || gst_caps_get_size(caps) == 0) return {0, 0};
    int w = 0, h = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &w);
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &h);
    return {w, h};
}

TEST_F(MoviePlayerBehaviour, FramesComeScaledDownToTheDisplaySizeWithTheAspectKept) {
    auto url = URL::parse("file://" + film);
    auto player = std::make_shared<MPMoviePlayerController>(*url);
    // Known before the film loads: the first frames already fit.
    player->frames()->setDisplaySize(80, 80);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(waitPlaying(*player));
    EXPECT_EQ(newestFrameSize(*player), std::make_pair(80, 60));

    // The display changes while playing (the window turns or is resized).
    struct Case {
        int displayWidth, displayHeight;
        std::pair<int, int> frame;
    };
    const Case cases[] = {
        {40, 40, {40, 30}},
        {60, 200, {60, 45}},
        {400, 400, {160, 120}},  // never enlarged: the window scales up what it must
        {0, 0, {160, 120}},      // no display size: the film's own
    };
    for (const Case& c : cases) {
        player->frames()->setDisplaySize(c.displayWidth, c.displayHeight);
        EXPECT_TRUE(RunLoop::runUntil([&] { return newestFrameSize(*player) == c.frame; }, 5))
            << "display " << c.displayWidth << "x" << c.displayHeight << ": frames "
            << newestFrameSize(*player).first << "x" << newestFrameSize(*player).second;
    }
    // The film's own size stays what the player reports.
    EXPECT_EQ(player->naturalSize().width, 160);
    EXPECT_EQ(player->naturalSize().height, 120);
}

// The frame the window holds is the player's own sample, not the one appsink
// reuses for every frame: appsink must be free to set the next caps on its
// own (a held one made GStreamer log a critical for every film watched).
TEST_F(MoviePlayerBehaviour, AFrameHeldOnScreenIsNoneOfTheVideoSinksOwnSamples) {
    auto player = startPlayer(film);
    ASSERT_TRUE(waitPlaying(*player));
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->frames()->framesReceived() > 2; }));
    GstSamplePtr onScreen = player->frames()->take();
    if (!onScreen) onScreen = player->frames()->latest();
    ASSERT_TRUE(onScreen);
    // Held here and as the newest frame, by nobody else.
    const int holders = GST_MINI_OBJECT_REFCOUNT_VALUE(onScreen.get());
    EXPECT_LE(holders, 2);
}

TEST_F(MoviePlayerBehaviour, RatesAreKeptWithinTheSpeedRange) {
    auto player = startPlayer(film);
    player->setCurrentPlaybackRate(9.0f);
    EXPECT_FLOAT_EQ(player->currentPlaybackRate(), 2.5f);
    player->setCurrentPlaybackRate(0.1f);
    EXPECT_FLOAT_EQ(player->currentPlaybackRate(), 0.5f);
    player->setCurrentPlaybackRate(-1.0f);
    EXPECT_FLOAT_EQ(player->currentPlaybackRate(), 0.5f);
}

TEST_F(MoviePlayerBehaviour, SeeksBeforeTheStartGoToZero) {
    auto player = startPlayer(film);
    ASSERT_TRUE(waitPlaying(*player));
    player->setCurrentPlaybackTime(-20.0);
    EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 0.0);
    RunLoop::runFor(0.5);
    EXPECT_LT(player->currentPlaybackTime(), 1.0);
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackState::Playing);
}

TEST_F(MoviePlayerBehaviour, ASeekAskedBeforeLoadingIsAppliedOnceLoaded) {
    auto url = URL::parse("file://" + film);
    auto player = std::make_shared<MPMoviePlayerController>(*url);
    player->setCurrentPlaybackTime(6.0);
    player->prepareToPlay();
    ASSERT_TRUE(waitPlaying(*player));
    RunLoop::runFor(0.3);
    EXPECT_GE(player->currentPlaybackTime(), 5.9);
}

TEST_F(MoviePlayerBehaviour, TheEndFinishesWithReasonEndedAndReportsTheWholeDuration) {
    auto player = startPlayer(film);
    ASSERT_TRUE(waitPlaying(*player));
    NotificationLog log(player.get());
    player->setCurrentPlaybackTime(9.3);
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return log.count(MPMoviePlayerPlaybackDidFinishNotification) == 1; }, 10));
    EXPECT_EQ(finishReason(log.entries.back()), int(MPMovieFinishReason::PlaybackEnded));
    EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), player->duration());
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackState::Stopped);
    // A seek after the end is honoured again.
    player->setCurrentPlaybackTime(0);
    EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 0.0);
}

TEST_F(MoviePlayerBehaviour, DoneFinishesOnceWithReasonUserExited) {
    auto player = startPlayer(film);
    ASSERT_TRUE(waitPlaying(*player));
    NotificationLog log(player.get());
    player->overlay()->doneButton()->tap();
    player->finish(MPMovieFinishReason::UserExited);
    ASSERT_EQ(log.count(MPMoviePlayerPlaybackDidFinishNotification), 1u);
    EXPECT_EQ(finishReason(log.entries.back()), int(MPMovieFinishReason::UserExited));
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackState::Stopped);
}

TEST_F(MoviePlayerBehaviour, PlaysOverHttpWithTheRegisteredAgentAndReportsAMissingFileAsAnError) {
    LoopbackServer server;
    serveFilm(server, "/film.mp4");
    UserDefaults::standard().registerDefaults({{"UserAgent", PlistValue("TestAgent/1.0 udid:[X]")}});

    auto player = startPlayer(server.url("/film.mp4"));
    ASSERT_TRUE(waitPlaying(*player, 15));
    auto requests = server.requestsFor("/film.mp4");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("User-Agent"), "TestAgent/1.0 udid:[X]");

    auto missing = startPlayer(server.url("/missing.mp4"));
    NotificationLog log(missing.get());
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return log.count(MPMoviePlayerPlaybackDidFinishNotification) == 1; }, 15));
    EXPECT_EQ(finishReason(log.entries.back()), int(MPMovieFinishReason::PlaybackError));
    EXPECT_EQ(missing->playbackState(), MPMoviePlaybackState::Stopped);
}

// A local film that does not open in time is reported as a failure, as a
// demuxer's error is that decodebin drops when it comes while the demuxer is
// still being started. Here a pipe that nobody writes to until 3 s have
// passed: the failure is the player's own, from before the pipe closes.
TEST_F(MoviePlayerBehaviour, ALocalFilmThatDoesNotOpenInTimeEndsWithAnError) {
    MoviePipeline::setLocalOpenTimeForTesting(1);
    ::mediatest::ScratchDir scratch;
    std::string pipe = scratch.path() + "/never-written.mp4";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int writer = open(pipe.c_str(), O_RDWR);  // keeps the pipe open, writes nothing
    ASSERT_GE(writer, 0);
    // The stopping pipeline waits for its reader, which waits for the pipe.
    std::thread closer([writer] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        close(writer);
    });
    auto player = startPlayer(pipe);
    NotificationLog log(player.get());
    bool finished =
        RunLoop::runUntil([&] { return log.count(MPMoviePlayerPlaybackDidFinishNotification) == 1; }, 15);
    closer.join();
    player.reset();
    MoviePipeline::setLocalOpenTimeForTesting(20);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finishReason(log.entries.back()), int(MPMovieFinishReason::PlaybackError));
    auto* info = log.entries.back().userInfo.dict();
    ASSERT_TRUE(info && info->count("error"));
    EXPECT_EQ(info->at("error").toText().value_or(""), "The file could not be opened.");
}

// The HTTP source keeps its libsoup session in an object of its own, which
// the pipeline shares as a context; what is kept on that object is let go of
// when the player goes, as with any other object.
TEST_F(MoviePlayerBehaviour, AFilmsHttpSessionLetsGoOfWhatIsKeptOnItWhenThePlayerGoes) {
    LoopbackServer server;
    serveFilm(server, "/film.mp4");

    bool prerolled = false;
    MoviePipeline::Callbacks callbacks;
    callbacks.prerolled = [&] { prerolled = true; };
    auto pipeline = std::make_unique<MoviePipeline>(server.url("/film.mp4"),
                                                    std::make_shared<VideoFrameSource>(), callbacks);
    ASSERT_TRUE(pipeline->isValid());
    pipeline->preroll();
    ASSERT_TRUE(RunLoop::runUntil([&] { return prerolled; }, 15));

    GstContext* context = gst_element_get_context(pipeline->playbin(), "gst.soup.session");
    ASSERT_NE(context, nullptr) << "the HTTP source shared no session";
    const GValue* session = gst_structure_get_value(gst_context_get_structure(context), "session");
    ASSERT_TRUE(session && G_VALUE_HOLDS_OBJECT(session));
    static std::atomic<int> released{0};
    released = 0;
    g_object_set_data_full(G_OBJECT(g_value_get_object(session)), "tdl-kept", g_strdup("kept"),
                           [](gpointer data) {
                               g_free(data);
                               ++released;
                           });
    gst_context_unref(context);

    pipeline.reset();
    EXPECT_TRUE(RunLoop::runUntil([&] { return released.load() == 1; }, 5));
}

// A player that goes while its film is being fetched stops the HTTP request
// on its way. When the server's answer comes in at that very moment, the
// request's end must not take the program down with it: the answer is held
// back by the server and let go just before the player goes, many times over,
// at slightly different moments.
TEST_F(MoviePlayerBehaviour, APlayerThatGoesJustAsItsFilmsServerAnswersLeavesTheProgramRunning) {
    LoopbackServer server;
    server.get("/film.mp4", [&server](const httplib::Request&, httplib::Response& res) {
        server.waitForRelease();
        res.set_content(std::string(5000, 'z'), "video/mp4");
    });
    for (int round = 0; round < 400; ++round) {
        auto pipeline = std::make_unique<MoviePipeline>(
            server.url("/film.mp4"), std::make_shared<VideoFrameSource>(), MoviePipeline::Callbacks{});
        ASSERT_TRUE(pipeline->isValid());
        pipeline->preroll();
        ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() > 0; }, 15)) << "round " << round;
        server.release();
        const auto goAt = std::chrono::steady_clock::now() + std::chrono::microseconds((round % 40) * 50);
        while (std::chrono::steady_clock::now() < goAt) {
        }
        pipeline.reset();
    }
    EXPECT_GE(server.requestsFor("/film.mp4").size(), 400u);
}

}  // namespace
}  // namespace tdl
