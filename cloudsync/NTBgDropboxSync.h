#pragma once
// The two-way sync of the marked files of the Documents folder with the
// application's folder in the linked cloud-storage account: one file operation
// per step (upload, download, remote or local delete), each step deciding from
// a fresh listing of both sides, while a small "Syncing... " label shows at the
// window's left edge. Nothing in the program starts it. Main thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Singleton.h"
#include "platform/services/CloudStorageClientDelegate.h"

namespace tdl {

class CloudStorageClient;
class Label;
class Timer;

class NTBgDropboxSync : public CloudStorageClientDelegate,
                        public std::enable_shared_from_this<NTBgDropboxSync> {
  public:
    // Posted (no object) at the end of a sync that changed local files.
    static constexpr const char* kUpdatedNotification = "NTBgDropboxSyncUpdated";
    // The names of the local files that took part at the end of the last successful sync.
    static constexpr const char* kLastSyncFilesKey = "NTBgDropboxSyncLastSyncFiles";
    // Which account that list belongs to (a digest of its id, never a token).
    static constexpr const char* kLastSyncAccountKey = "NTBgDropboxSyncLastSyncAccount";
    // Local and remote dates closer than this (seconds) are in step.
    static constexpr double kSameDateTolerance = 2.0;
    static constexpr double kStepDelay = 0.05;  // seconds between a task's end and the next listing
    static constexpr double kHideDelay = 0.5;   // seconds the last text stays before the label leaves
    static constexpr double kSlideDuration = 0.3;
    static constexpr const char* kWorkingText = "Syncing... ";
    static constexpr const char* kDoneText = "Done ";
    static constexpr const char* kFailedText = "Failed ";

    // Starts a sync when an account is linked and none runs.
    static void start();
    // Ends a running sync at once; its late answers are dropped.
    static void forceStopIfRunning();
    // Forgets the last-sync list.
    static void clearLastSyncData();
    // The running instance, made when there is none.
    static std::shared_ptr<NTBgDropboxSync> i();
    // The running instance, nullptr when none (tests).
    static std::shared_ptr<NTBgDropboxSync> runningInstance();
    static void resetSharedInstance();

    NTBgDropboxSync() = default;
    ~NTBgDropboxSync() override;

    void startup();
    void showWorking();
    void hideWorking();
    // Marked regular files of the Documents folder and their modification
    // dates (seconds since 1970); nullopt when the folder cannot be read.
    std::optional<std::map<std::string, double>> getLocalStatus() const;
    // Starts the one task the two sides need next; true when they are equal.
    bool syncStepWithRemoteFiles(const std::map<std::string, double>& remoteDates,
                                 const std::map<std::string, std::string>& remoteRevs);
    static std::string noSlash(const std::string& path);

    void startTaskUpload(const std::string& name, const std::optional<std::string>& rev);
    void startTaskDownload(const std::string& name);
    void startTaskRemoteDelete(const std::string& name);
    void startTaskLocalDelete(const std::string& name);
    // Gives a remote file a name no local entry has, so that it comes down
    // beside an unmarked local file instead of over it.
    void startTaskRemoteRename(const std::string& name, const std::string& newName);
    void stepComplete();

    bool lastSyncExists(const std::string& name) const;
    void lastSyncRemove(const std::string& name);
    void lastSyncClear();
    void lastSyncCompletionRescan();

    void internalShutdownSuccess();
    void internalShutdownFailed();
    void internalShutdownForced();
    void internalCommonShutdown();

    const std::shared_ptr<Label>& workingLabel() const { return workingLabel_; }
    const std::shared_ptr<CloudStorageClient>& client() const { return client_; }
    bool anyLocalChanges() const { return anyLocalChanges_; }

    // --- the client's answers ---
    void loadedMetadata(CloudStorageClient& client, const CloudStorageMetadata& metadata) override;
    void metadataUnchanged(CloudStorageClient& client, const std::string& path) override;
    void loadMetadataFailed(CloudStorageClient& client, const std::string& path,
                            const CloudStorageError& error) override;
    void uploadedFile(CloudStorageClient& client, const std::string& destinationPath,
                      const std::string& sourcePath, const CloudStorageMetadata& metadata) override;
    void uploadFileFailed(CloudStorageClient& client, const std::string& destinationPath,
                          const std::string& sourcePath, const CloudStorageError& error) override;
    void loadedFile(CloudStorageClient& client, const std::string& localPath,
                    const CloudStorageMetadata& metadata) override;
    void loadFileFailed(CloudStorageClient& client, const std::string& remotePath,
                        const std::string& localPath, const CloudStorageError& error) override;
    void deletedPath(CloudStorageClient& client, const std::string& path) override;
    void deletePathFailed(CloudStorageClient& client, const std::string& path,
                          const CloudStorageError& error) override;
    void movedPath(CloudStorageClient& client, const std::string& fromPath,
                   const CloudStorageMetadata& metadata) override;
    void movePathFailed(CloudStorageClient& client, const std::string& fromPath, const std::string& toPath,
                        const CloudStorageError& error) override;

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<NTBgDropboxSync>& holder();
    // Whether an answer comes from this sync's client (late ones are dropped).
    bool isCurrent(const CloudStorageClient& client) const { return client_.get() == &client; }
    // The last-sync list, empty when it belongs to another account.
    std::vector<std::string> lastSyncList() const;
    void storeLastSyncList(const std::vector<std::string>& names);
    // A name free on both sides, made from name.
    std::string uniqueName(const std::string& name) const;
    void failed(const char* what, const std::string& name, const CloudStorageError& error);

    std::shared_ptr<Label> workingLabel_;
    std::shared_ptr<CloudStorageClient> client_;
    bool anyLocalChanges_ = false;
    // The download under way: the Documents file it becomes.
    std::string downloading_;
    // Every name of the latest listing (folded), for unique names.
    std::map<std::string, std::string> remoteNames_;
    // The account the sync runs for (a digest of its id).
    std::string account_;
    std::shared_ptr<Timer> nextStep_;
};

}  // namespace tdl
