#pragma once
// The host list (hosts.plist): the cached copy in the caches folder, the copy
// shipped among the resources, and the download of a fresh copy from the
// maker's server. A download replaces the cached copy only when it is a
// complete 2xx answer that reads as a property-list dictionary: an error page
// never takes the place of a working list. The shipped copy is never written:
// it belongs to the installed package (read-only, shared by every user of the
// machine), so the cached copy is the one place a fresh list is kept.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace tdl {

class BackgroundFetch;

class HostListLoader {
  public:
    static constexpr double kTimeout = 15;  // seconds

    ~HostListLoader();

    static std::string cachedHostsFilePath();
    static std::string resourceHostsFilePath();
    // "<MakerServerURL>/hosts.plist"; "" when the server is not configured.
    static std::string hostListAddress();
    // The cached copy when that file exists (None when it does not read as a
    // dictionary), else the resource copy (None when missing).
    static PlistValue cachedHosts();

    // Starts the download (a running one is replaced). finished runs on the
    // main thread with the new list once it has been cached; a failed or
    // unusable download calls nothing and changes nothing. Returns false when
    // nothing was started (server not configured).
    bool update(std::function<void(PlistValue hosts)> finished, double timeoutSeconds = kTimeout);
    void cancel();
    bool isLoading() const;

  private:
    std::shared_ptr<BackgroundFetch> fetch_;
};

}  // namespace tdl
