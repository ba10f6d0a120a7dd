#include "platform/net/JsonRequest.h"

#include <algorithm>

namespace tdl {

bool JsonRequest::isAcceptedContentType(std::string_view mimeType) {
    return mimeType == "application/json" || mimeType == "text/json" || mimeType == "text/javascript";
}

std::optional<FetchError> JsonRequest::evaluate(const FetchResult& result,
                                                std::optional<nlohmann::json>& document) {
    document.reset();
    if (result.error) return result.error;
    if (!result.isSuccessStatus())
        return FetchError{FetchError::Kind::Status, "status " + std::to_string(result.status), result.status};
    std::string mime = result.mimeType();
    if (!isAcceptedContentType(mime))
        return FetchError{FetchError::Kind::ContentType,
                          "not a JSON content type: " + (mime.empty() ? std::string("(none)") : mime),
                          result.status};

    // A body of only white space counts as empty (some servers send a single space for "nothing").
    bool blank = std::all_of(result.body.begin(), result.body.end(),
                             [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (blank) return std::nullopt;

    std::string cs = result.charset();
    bool utf8 = cs.empty() || cs == "utf-8" || cs == "utf8";
    // Invalid UTF-8 makes the parse fail rather than being patched over.
    auto parsed =
        nlohmann::json::parse(utf8 ? result.body : result.text(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return FetchError{FetchError::Kind::Parse, "the body is not JSON", result.status};
    document = std::move(parsed);
    return std::nullopt;
}

std::shared_ptr<BackgroundFetch> JsonRequest::start(const std::string& url, double timeoutSeconds,
                                                    Success success, Failure failure) {
    return start(FetchRequest(url, timeoutSeconds), std::move(success), std::move(failure));
}

std::shared_ptr<BackgroundFetch> JsonRequest::start(FetchRequest request, Success success, Failure failure) {
    struct Outcome {
        std::optional<FetchError> error;
        std::optional<nlohmann::json> document;
        bool evaluated = false;
    };
    // Written on the worker, read on the main thread after the hand-over.
    auto outcome = std::make_shared<Outcome>();
    auto parse = [outcome](FetchResult& result) {
        outcome->error = evaluate(result, outcome->document);
        outcome->evaluated = true;
    };
    auto done = [outcome, success = std::move(success), failure = std::move(failure)](FetchResult result) {
        if (!outcome->evaluated) outcome->error = evaluate(result, outcome->document);
        if (outcome->error) {
            if (failure) failure(*outcome->error);
        } else if (success) {
            success(outcome->document);
        }
    };
    return BackgroundFetch::start(std::move(request), std::move(done), std::move(parse));
}

}  // namespace tdl
