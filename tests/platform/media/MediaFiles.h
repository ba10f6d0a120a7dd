#pragma once
// The media files the media tests share, made once per test program in a
// temporary folder: a tagged 40-second 440 Hz MP3 with a cover, an untagged
// one, a 40-second MP4 video with the tone as its sound, and a file that is
// no media at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/media/MediaFixtures.h"

namespace tdl::testing {

class MediaFiles {
  public:
    static MediaFiles& shared() {
        static MediaFiles* files = [] {
            auto* f = new MediaFiles();
            f->make();
            return f;
        }();
        return *files;
    }

    std::string folder;
    std::string taggedMp3;    // "Test Tone" by "Signal Lab", with a cover
    std::string untaggedMp3;  // no tag at all
    std::string video;        // "Clip Title" by "Clip Artist"
    std::string notMedia;

  private:
    void make() {
        char pattern[] = "/tmp/tdl-tone-media-XXXXXX";
        folder = mkdtemp(pattern);
        static std::string toRemove;
        toRemove = folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(toRemove, ec);
        });
        taggedMp3 = folder + "/tone.mp3";
        untaggedMp3 = folder + "/plain.mp3";
        video = folder + "/clip.mp4";
        notMedia = folder + "/notes.mp3";
        ToneSpec tagged;
        tagged.title = "Test Tone";
        tagged.artist = "Signal Lab";
        tagged.picture = true;
        EXPECT_TRUE(makeToneMp3(taggedMp3, tagged));
        ToneSpec plain;
        plain.seconds = 12;
        EXPECT_TRUE(makeToneMp3(untaggedMp3, plain));
        ToneSpec clip;
        clip.title = "Clip Title";
        clip.artist = "Clip Artist";
        EXPECT_TRUE(makeToneVideo(video, clip));
        std::ofstream(notMedia) << "These are notes, not music.\n";
    }
};

}  // namespace tdl::testing
