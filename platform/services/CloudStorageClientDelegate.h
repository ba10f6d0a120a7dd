#pragma once
// What a cloud-storage client tells the object that asked: one callback per
// outcome of each operation, on the main thread, none after the delegate was
// cleared or the client released.
#include <string>

#include "platform/services/CloudStorageError.h"
#include "platform/services/CloudStorageMetadata.h"

namespace tdl {

class CloudStorageClient;

class CloudStorageClientDelegate {
  public:
    virtual ~CloudStorageClientDelegate() = default;

    // A folder listed whole (every page); metadata.contents holds its entries.
    virtual void loadedMetadata(CloudStorageClient& client, const CloudStorageMetadata& metadata) {
        (void)client, (void)metadata;
    }
    // The folder has not changed since a listing the caller named. This
    // service's API has no such answer, so it never comes; kept for callers
    // written against clients that have one.
    virtual void metadataUnchanged(CloudStorageClient& client, const std::string& path) {
        (void)client, (void)path;
    }
    virtual void loadMetadataFailed(CloudStorageClient& client, const std::string& path,
                                    const CloudStorageError& error) {
        (void)client, (void)path, (void)error;
    }

    virtual void uploadedFile(CloudStorageClient& client, const std::string& destinationPath,
                              const std::string& sourcePath, const CloudStorageMetadata& metadata) {
        (void)client, (void)destinationPath, (void)sourcePath, (void)metadata;
    }
    virtual void uploadFileFailed(CloudStorageClient& client, const std::string& destinationPath,
                                  const std::string& sourcePath, const CloudStorageError& error) {
        (void)client, (void)destinationPath, (void)sourcePath, (void)error;
    }

    virtual void loadedFile(CloudStorageClient& client, const std::string& localPath,
                            const CloudStorageMetadata& metadata) {
        (void)client, (void)localPath, (void)metadata;
    }
    virtual void loadFileFailed(CloudStorageClient& client, const std::string& remotePath,
                                const std::string& localPath, const CloudStorageError& error) {
        (void)client, (void)remotePath, (void)localPath, (void)error;
    }

    virtual void deletedPath(CloudStorageClient& client, const std::string& path) {
        (void)client, (void)path;
    }
    virtual void deletePathFailed(CloudStorageClient& client, const std::string& path,
                                  const CloudStorageError& error) {
        (void)client, (void)path, (void)error;
    }

    virtual void movedPath(CloudStorageClient& client, const std::string& fromPath,
                           const CloudStorageMetadata& metadata) {
        (void)client, (void)fromPath, (void)metadata;
    }
    virtual void movePathFailed(CloudStorageClient& client, const std::string& fromPath,
                                const std::string& toPath, const CloudStorageError& error) {
        (void)client, (void)fromPath, (void)toPath, (void)error;
    }
};

}  // namespace tdl
