#pragma once
// A JSON-over-HTTP GET: success only for a 2xx answer of a JSON content type
// ("application/json", "text/json", "text/javascript") whose body is empty or
// parses as JSON; everything else is a failure. The body is parsed on the
// worker; both handlers run on the main thread.
//
// The documents are small configuration answers, so a body beyond
// kMaxBodyBytes (cut off while it arrives) or nested deeper than kMaxDepth
// is refused like any unreadable answer: neither can make the parse take
// much memory.
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/BackgroundFetch.h"
#include "platform/net/FetchError.h"

namespace tdl {

class JsonRequest {
  public:
    // document is nullopt for an empty body.
    using Success = std::function<void(const std::optional<nlohmann::json>& document)>;
    using Failure = std::function<void(const FetchError& error)>;

    static constexpr double kDefaultTimeout = 60;  // seconds
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;
    // Arrays and objects inside one another ({"data": {...}} is 2).
    static constexpr size_t kMaxDepth = 64;

    // Main thread. Keep the handle to cancel; after cancel() neither handler runs.
    static std::shared_ptr<BackgroundFetch> start(const std::string& url, double timeoutSeconds,
                                                  Success success, Failure failure);
    static std::shared_ptr<BackgroundFetch> start(FetchRequest request, Success success, Failure failure);

    static bool isAcceptedContentType(std::string_view mimeType);
    // The rules above applied to a finished fetch: the document on success, the reason otherwise.
    static std::optional<FetchError> evaluate(const FetchResult& result,
                                              std::optional<nlohmann::json>& document);
};

}  // namespace tdl
