#pragma once
// The ad-mediation service: started once with the application identifier
// ("MobclixAppID"; the ad server is "MobclixServerURL"). Ads themselves come
// through AdSlot objects, each of which fetches its own slot address.
#include <memory>
#include <string>

#include "platform/foundation/Singleton.h"

namespace tdl {

class AdMediation {
  public:
    static AdMediation& shared();
    static void resetSharedInstance();

    // Logs once when the identifier or the ad server is missing.
    void start(const std::string& appId);
    bool isStarted() const { return started_; }
    bool isConfigured() const { return !appId_.empty() && !server_.empty(); }
    const std::string& appId() const { return appId_; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<AdMediation>& holder();
    bool started_ = false;
    std::string appId_;
    std::string server_;
};

}  // namespace tdl
