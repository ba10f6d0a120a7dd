#pragma once
// Beta-testing client: announces the session of a test build to the configured
// server ("TestFlightServerURL") with the team token, and knows the address of
// its feedback page. Without configuration nothing is sent.
#include <memory>
#include <string>

#include "platform/foundation/Singleton.h"
#include "platform/services/ServiceEndpoint.h"

namespace tdl {

class BetaTesting {
  public:
    static BetaTesting& shared();
    static void resetSharedInstance();

    void takeOff(const std::string& teamToken);

    bool isConfigured() const { return endpoint_.isConfigured(); }
    bool hasTakenOff() const { return tookOff_; }
    // The feedback page ("" when not configured).
    std::string feedbackAddress() const;

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<BetaTesting>& holder();
    ServiceEndpoint endpoint_;
    bool tookOff_ = false;
    std::shared_ptr<BackgroundFetch> send_;
};

}  // namespace tdl
