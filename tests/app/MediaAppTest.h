#pragma once
// The program's state for tests that play films and songs: the players'
// sound goes to silent sinks that keep time, and a download folder holds one
// file of each kind a row shows.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MoviePipeline.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/testing/TestMedia.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/media/AudioFixtures.h"

namespace tdl::testing {

class MediaAppTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        AudioPlayer::setOutputSinkDescription("fakesink sync=true");
        AudioSession::resetSharedInstance();
        NowPlayingInfoCenter::defaultCenter().reset();
        MoviePipeline::setAudioSinkFactoryForTesting([] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        });
    }
    void TearDown() override {
        AppTest::TearDown();
        MoviePipeline::setAudioSinkFactoryForTesting(nullptr);
        AudioSession::resetSharedInstance();
        NowPlayingInfoCenter::defaultCenter().reset();
        RunLoop::drain();
    }
    static std::string doc(const std::string& name) { return AppContainer::documents() + "/" + name; }
    // A download folder with one file of each kind a row shows: a folder, an
    // untagged song, a video, a picture, an archive.
    static void fillDownloads() {
        std::filesystem::create_directories(doc("Albums"));
        ASSERT_TRUE(audiotest::makeSong(doc("untagged.mp3"), audiotest::Kind::Mp3, 2.0, {}));
        const std::string film = test::testFilm();
        ASSERT_FALSE(film.empty());
        std::filesystem::copy_file(film, doc("film.mp4"));
        const auto png = audiotest::solidPng(0x3070c0, 16, 16);
        std::ofstream(doc("photo.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        std::ofstream(doc("archive.zip"), std::ios::binary) << "PK\x05\x06" << std::string(18, '\0');
    }
};

}  // namespace tdl::testing
