#pragma once
// Empties the application's folder in the linked cloud-storage account: lists
// it, deletes every entry (files and folders), and tells a completion handler
// whether the folder was emptied. No answer within 30 seconds counts as a
// failure. Nothing in the program starts it. Main thread.
#include <functional>
#include <memory>

#include "platform/services/CloudStorageClientDelegate.h"

namespace tdl {

class CloudStorageClient;
class Timer;

class DropboxClearer : public CloudStorageClientDelegate,
                       public std::enable_shared_from_this<DropboxClearer> {
  public:
    using Completion = std::function<void(bool success)>;
    static constexpr double kTimeoutSeconds = 30;

    // complete(true) when the folder was emptied or no account is linked,
    // complete(false) on a failure or a time-out; at most once.
    static void doClear(Completion complete);
    // Tests: another time-out than kTimeoutSeconds (0 = the default).
    static void setTimeoutForTesting(double seconds);

    void setComplete(Completion complete) { complete_ = std::move(complete); }
    void start();
    void finish(bool success);
    void timeout();
    int successfulDeletesTogo() const { return successfulDeletesTogo_; }

    void loadedMetadata(CloudStorageClient& client, const CloudStorageMetadata& metadata) override;
    void metadataUnchanged(CloudStorageClient& client, const std::string& path) override;
    void loadMetadataFailed(CloudStorageClient& client, const std::string& path,
                            const CloudStorageError& error) override;
    void deletedPath(CloudStorageClient& client, const std::string& path) override;
    void deletePathFailed(CloudStorageClient& client, const std::string& path,
                          const CloudStorageError& error) override;

  private:
    bool isCurrent(const CloudStorageClient& client) const { return client_.get() == &client; }

    std::shared_ptr<CloudStorageClient> client_;
    int32_t successfulDeletesTogo_ = 0;
    Completion complete_;
    std::shared_ptr<Timer> timeout_;
};

}  // namespace tdl
