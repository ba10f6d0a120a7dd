#pragma once
// Shared by the movie player tests: a temporary container, the recording
// audio sink installed for every player, and a notification log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MoviePipeline.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/testing/TestMedia.h"

namespace tdl::mediatest {

class MediaEnvironment {
  public:
    MediaEnvironment() {
        speakers = std::make_shared<test::RecordingAudioSink>();
        std::weak_ptr<test::RecordingAudioSink> weak = speakers;
        MoviePipeline::setAudioSinkFactoryForTesting([weak]() -> GstElement* {
            auto s = weak.lock();
            return s ? s->makeElement() : gst_element_factory_make("fakesink", nullptr);
        });
    }
    ~MediaEnvironment() {
        MoviePipeline::setAudioSinkFactoryForTesting(nullptr);
        NotificationCenter::defaultCenter().removeObserver(this);
    }
    std::shared_ptr<test::RecordingAudioSink> speakers;

  private:
    TemporaryContainer container_;
};

// Records the names of the player notifications, with the finish reason.
class NotificationLog {
  public:
    explicit NotificationLog(const void* sender = nullptr) {
        for (const char* name :
             {"MPMoviePlayerPlaybackStateDidChangeNotification",
              "MPMoviePlayerLoadStateDidChangeNotification",
              "MPMoviePlayerNowPlayingMovieDidChangeNotification",
              "MPMoviePlayerDidExitFullscreenNotification", "MPMoviePlayerPlaybackDidFinishNotification"}) {
            NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const Notification& n) { entries.push_back(n); }, sender);
        }
    }
    ~NotificationLog() { NotificationCenter::defaultCenter().removeObserver(this); }
    size_t count(const std::string& name) const {
        size_t c = 0;
        for (auto& e : entries)
            if (e.name == name) ++c;
        return c;
    }
    std::vector<Notification> entries;
};

inline std::string filmOrSkip(const test::FilmSpec& spec = {}) {
    return test::testFilm(spec);
}

}  // namespace tdl::mediatest
