/*
 * Keeps one shared analytics client that opens a session once, then posts each named event to the
 * configured server with the session's random id. Pending sends are kept in a list, so a reset can
 * cancel them.
 */
#include "platform/services/Analytics.h"

#include <glib.h>

#include "platform/foundation/Config.h"
#include "platform/foundation/Log.h"
#include "platform/net/BackgroundFetch.h"

namespace tdl {

Singleton<Analytics>& Analytics::holder() {
    static Singleton<Analytics> s({.retire = [](Analytics& a) {
        // Retiring the instance cancels any sends still running.
        for (auto& f : a.sends_)
            if (f) f->cancel();
    }});
    return s;
}

Analytics& Analytics::shared() {
    return *holder();
}

void Analytics::resetSharedInstance() {
    holder().reset();
}

void Analytics::startSession(const std::string& apiKey) {
    // Marked started before the configuration check, so an unconfigured first call is never
    // retried.
    if (started_) return;
    started_ = true;
    endpoint_ = ServiceEndpoint::fromConfig("Analytics", "FlurryServerURL", "FlurryAPIKey");
    endpoint_.key = apiKey;
    if (!endpoint_.isConfigured()) {
        endpoint_.logNotConfigured();
        return;
    }
    char* id = g_uuid_string_random();
    sessionId_ = id;
    g_free(id);
    sends_.push_back(endpoint_.post("/session", {{"api_key", endpoint_.key}, {"session", sessionId_}}));
}

void Analytics::logEvent(const std::string& name) {
    if (!started_ || !endpoint_.isConfigured()) return;
    // Prunes finished sends, so the list holds only pending ones.
    std::erase_if(sends_, [](const auto& f) { return !f || f->isFinished(); });
    sends_.push_back(
        endpoint_.post("/event", {{"api_key", endpoint_.key}, {"session", sessionId_}, {"event", name}}));
}

}  // namespace tdl
