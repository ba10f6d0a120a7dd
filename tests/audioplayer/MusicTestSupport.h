#pragma once
// A fresh music player for each test, over real songs made once per test
// program: three MP3s and one M4A of two seconds each, tagged, with a
// picture of its own colour. Playback goes to a silent sink that keeps time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audioplayer/KQAudioFile.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "tests/platform/media/AudioFixtures.h"

namespace tdl::testing {

struct Song {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;  // nullptr: none
    uint32_t colour;    // of the embedded picture
    audiotest::Kind kind;
};

inline const std::vector<Song>& songs() {
    static const std::vector<Song> list = {
        {"alpha.mp3", "Alpha", "First Artist", "First Album", 0xd02020, audiotest::Kind::Mp3},
        {"beta.mp3", "Beta", "Second Artist", nullptr, 0x20a020, audiotest::Kind::Mp3},
        {"gamma.mp3", "Gamma", "Third Artist", "Third Album", 0x2040d0, audiotest::Kind::Mp3},
        {"delta.m4a", "Delta", "Fourth Artist", "Fourth Album", 0xe0c020, audiotest::Kind::M4a},
    };
    return list;
}

class MusicTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tdl-songs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        songDir_ = new std::string(pattern);
        int freq = 330;
        for (const Song& s : songs()) {
            audiotest::Tags tags{std::string(s.title), std::string(s.artist),
                                 s.album ? std::optional<std::string>(s.album) : std::nullopt,
                                 audiotest::solidPng(s.colour, 64, 64)};
            ASSERT_TRUE(audiotest::makeSong(*songDir_ + "/" + s.file, s.kind, 2.0, tags, freq += 110))
                << s.file;
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(*songDir_, ec);
        delete songDir_;
        songDir_ = nullptr;
    }

    void SetUp() override {
        char pattern[] = "/tmp/tdl-music-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        AppContainer::setHome(home_);
        AppContainer::setResources(std::string(TDL_BINARY_DIR) + "/resources");
        Image::clearNamedCache();
        AudioPlayer::setOutputSinkDescription("fakesink sync=true");
        resetAll();
    }
    void TearDown() override {
        resetAll();
        RunLoop::drain();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    static void resetAll() {
        SharedInstances::resetAll();
        UserDefaults::resetSharedInstance();
        Device::resetSharedInstance();
    }

  public:
    static std::string songPath(const std::string& file) { return *songDir_ + "/" + file; }
    static std::string songURL(const std::string& file) {
        return URL::fileURLWithPath(songPath(file)).absoluteString();
    }

    // Entries for the given files (all four songs by default), in that order.
    static KQAudioPlayerController::Playlist playlist(std::vector<std::string> files = {}) {
        if (files.empty())
            for (const Song& s : songs()) files.push_back(s.file);
        KQAudioPlayerController::Playlist list;
        for (const auto& f : files) list.push_back(std::make_shared<KQAudioFile>(songURL(f)));
        return list;
    }

    // Plays the current track to its end and waits until the player has acted on it.
    static bool playToTheEnd(KQAudioPlayerController& c) {
        auto p = c.player();
        if (!p) return false;
        if (!p->isPlaying()) p->play();
        p->setCurrentTime(p->duration() - 0.1);
        return RunLoop::runUntil([&] { return c.player() != p || !p->isPlaying(); }, 10);
    }

  protected:
    static std::string* songDir_;
    std::string home_;
};

inline std::string* MusicTest::songDir_ = nullptr;

}  // namespace tdl::testing
