#pragma once
// Analytics client: a session per run and named events, sent as form posts
// to the configured analytics server. Sends nothing without a server and key;
// never sends the device identifier (a session carries a random id of its own).
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Singleton.h"
#include "platform/services/ServiceEndpoint.h"

namespace tdl {

class Analytics {
  public:
    static Analytics& shared();
    // Tests: a fresh client (pending sends are abandoned).
    static void resetSharedInstance();

    // Starts the session with the service key (the server is the configured
    // "FlurryServerURL"). A second call does nothing.
    void startSession(const std::string& apiKey);
    void logEvent(const std::string& name);

    bool isStarted() const { return started_; }
    bool isConfigured() const { return endpoint_.isConfigured(); }
    const std::string& sessionId() const { return sessionId_; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<Analytics>& holder();
    ServiceEndpoint endpoint_;
    std::string sessionId_;
    bool started_ = false;
    std::vector<std::shared_ptr<BackgroundFetch>> sends_;
};

}  // namespace tdl
