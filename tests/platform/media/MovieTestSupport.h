#pragma once
// Shared by the movie player tests: a temporary container, the recording
// audio sink installed for every player, GStreamer's critical messages
// counted as failures, and a notification log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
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
        g_log_remove_handler("GStreamer", criticalHandler_);
        std::lock_guard<std::mutex> lock(criticalsMutex_);
        for (const auto& message : criticals_) ADD_FAILURE() << "GStreamer-CRITICAL: " << message;
    }
    std::shared_ptr<test::RecordingAudioSink> speakers;

  private:
    // GStreamer says CRITICAL when it is used wrongly (an element disposed
    // before reaching NULL, a reference dropped twice): a fault of ours.
    static void onCritical(const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        auto* self = static_cast<MediaEnvironment*>(data);
        std::lock_guard<std::mutex> lock(self->criticalsMutex_);
        self->criticals_.emplace_back(message ? message : "");
    }

    TemporaryContainer container_;
    std::mutex criticalsMutex_;
    std::vector<std::string> criticals_;
    guint criticalHandler_ = g_log_set_handler(
        "GStreamer", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        onCritical, this);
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
