#pragma once
// One call of the cloud-storage service's HTTP API, run by the network thread:
// a POST whose body is bytes in memory or a slice of a file, and whose answer
// goes to memory (bounded) or, for a success status, streams into a file. The
// completion runs on the main thread, never after cancel() or the handle's end.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpHeaders.h"
#include "platform/services/CloudStorageError.h"

namespace tdl {

class CloudStorageRequestJob;

class CloudStorageRequest {
  public:
    struct FileSlice {
        std::string path;
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    struct Spec {
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string contentType;              // "" sends none
        std::string body;                     // used when bodyFile is not set
        std::optional<FileSlice> bodyFile;    // streamed from the file
        std::string responseFile;             // a success body goes here (created or emptied)
        double idleTimeoutSeconds = 60;       // nothing moving for this long ends the call
        size_t maxResponseBytes = 16u << 20;  // a longer answer in memory fails
    };
    struct Response {
        long status = 0;
        HttpHeaders headers;
        std::string body;                          // empty when the body went to responseFile
        uint64_t fileBytes = 0;                    // written to responseFile
        std::optional<CloudStorageError> failure;  // the call did not complete

        bool isSuccess() const { return !failure && status >= 200 && status <= 299; }
    };
    using Completion = std::function<void(Response)>;

    // Main thread.
    static std::unique_ptr<CloudStorageRequest> start(Spec spec, Completion done);
    ~CloudStorageRequest();  // cancels
    CloudStorageRequest(const CloudStorageRequest&) = delete;
    CloudStorageRequest& operator=(const CloudStorageRequest&) = delete;

    void cancel();
    bool isFinished() const { return *finished_; }

  private:
    CloudStorageRequest() = default;
    std::shared_ptr<CloudStorageRequestJob> job_;
    std::shared_ptr<bool> finished_ = std::make_shared<bool>(false);
    // Shared with the completion on its way to the main thread; reset by cancel().
    std::shared_ptr<Completion> done_;
};

}  // namespace tdl
