#pragma once
// Crash-reporting client: when enabled with an application identifier and a
// configured server ("CrittercismServerURL"), an uncaught exception leaves a
// report in the caches folder, and the next start sends it and removes it.
// Without configuration nothing is installed and nothing is sent.
#include <memory>
#include <string>

#include "platform/foundation/Singleton.h"
#include "platform/services/ServiceEndpoint.h"

namespace tdl {

class CrashReporter {
  public:
    static CrashReporter& shared();
    static void resetSharedInstance();

    void enableWithAppId(const std::string& appId);

    bool isEnabled() const { return enabled_; }
    bool isConfigured() const { return endpoint_.isConfigured(); }
    // Where a report waits for the next start.
    static std::string pendingReportPath();
    // Writes a report now (what the terminate handler does); false when it could not be written.
    static bool writeReport(const std::string& text);

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<CrashReporter>& holder();
    void sendPendingReport();
    ServiceEndpoint endpoint_;
    bool started_ = false;
    bool enabled_ = false;
    std::shared_ptr<BackgroundFetch> send_;
};

}  // namespace tdl
