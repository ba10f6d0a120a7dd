#pragma once
// A client of the cloud-storage service's HTTP API (version 2) on a session:
// list a folder whole (following its continuation cursor), upload a file (one
// request up to the service's limit, an upload session above it), download a
// file (streamed into a temporary file that takes the destination's place only
// when complete), delete and move. Every answer reaches the delegate on the
// main thread; none comes after the delegate was cleared or the client
// released (which cancels what is under way). An expired access token is
// refreshed once per operation. Main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services/CloudStorageClientDelegate.h"
#include "platform/services/CloudStorageRequest.h"
#include "platform/services/CloudStorageSession.h"

namespace tdl {

class CloudStorageClient : public std::enable_shared_from_this<CloudStorageClient> {
  public:
    // The service takes at most this many bytes in one upload request.
    static constexpr uint64_t kSingleUploadLimit = 150ull << 20;
    // The pieces of an upload session (a multiple of 4 MiB, as the service asks).
    static constexpr uint64_t kUploadChunkSize = 64ull << 20;

    // On the shared session when session is nullptr.
    static std::shared_ptr<CloudStorageClient> create(std::shared_ptr<CloudStorageSession> session = nullptr);
    ~CloudStorageClient();
    CloudStorageClient(const CloudStorageClient&) = delete;
    CloudStorageClient& operator=(const CloudStorageClient&) = delete;

    void setDelegate(std::weak_ptr<CloudStorageClientDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<CloudStorageSession>& session() const { return session_; }

    // path "/" (or "") is the root folder.
    void loadMetadata(const std::string& path);
    // Uploads sourcePath as folder/filename. With a parent revision the file
    // replaces that revision only; without one it is added and never renamed:
    // either way a conflict fails rather than overwriting or duplicating.
    void uploadFile(const std::string& filename, const std::string& folder,
                    const std::optional<std::string>& parentRev, const std::string& sourcePath);
    void loadFile(const std::string& path, const std::string& destinationPath);
    void deletePath(const std::string& path);
    // Never renames on a conflict: it fails instead.
    void moveFrom(const std::string& fromPath, const std::string& toPath);

    void cancelAllRequests();
    // Operations under way.
    size_t requestCount() const { return calls_.size(); }

    // Tests: smaller limits, so that upload sessions can be seen with small files (0 = the defaults).
    static void setUploadLimitsForTesting(uint64_t singleUploadLimit, uint64_t chunkSize);

    // The JSON of a request header: every character outside ASCII (and DEL)
    // escaped, as the service requires of header values.
    static std::string headerJSON(const nlohmann::json& value);
    // The service's path of a folder: "" for the root.
    static std::string apiPath(std::string_view path);

    struct Call;

  private:
    explicit CloudStorageClient(std::shared_ptr<CloudStorageSession> session);
    uint64_t add(std::shared_ptr<Call> call);
    void send(const std::shared_ptr<Call>& call);
    void answered(uint64_t id, CloudStorageRequest::Response response);
    void fail(uint64_t id, const CloudStorageError& error);
    void end(uint64_t id);
    std::shared_ptr<Call> find(uint64_t id) const;
    void listPage(const std::shared_ptr<Call>& call, const std::string& cursor);
    void uploadPiece(const std::shared_ptr<Call>& call);
    std::shared_ptr<CloudStorageClientDelegate> delegate() const { return delegate_.lock(); }

    std::shared_ptr<CloudStorageSession> session_;
    std::weak_ptr<CloudStorageClientDelegate> delegate_;
    std::map<uint64_t, std::shared_ptr<Call>> calls_;
    uint64_t nextId_ = 1;
};

}  // namespace tdl
