#include "platform/net/JsonRequest.h"

#include <algorithm>

namespace tdl {

namespace {

// Whether the arrays and objects of a JSON text nest at most limit deep
// (brackets inside strings do not count). Checked before the parse, which
// would otherwise build every level of "[[[[..." before it finds the end missing.
bool nestsWithin(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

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

    if (result.body.size() > kMaxBodyBytes)
        return FetchError{FetchError::Kind::TooLarge,
                          "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes",
                          result.status};
    // A body of only white space counts as empty (some servers send a single space for "nothing").
    bool blank = std::all_of(result.body.begin(), result.body.end(),
                             [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (blank) return std::nullopt;

    std::string cs = result.charset();
    bool utf8 = cs.empty() || cs == "utf-8" || cs == "utf8";
    // Invalid UTF-8 makes the parse fail rather than being patched over.
    std::string converted;
    if (!utf8) converted = result.text();
    const std::string& text = utf8 ? result.body : converted;
    if (!nestsWithin(text, kMaxDepth))
        return FetchError{FetchError::Kind::Parse,
                          "the body nests deeper than " + std::to_string(kMaxDepth) + " levels",
                          result.status};
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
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
    // Cut off while it arrives, before it takes the memory.
    request.maxBodyBytes = std::min(request.maxBodyBytes, kMaxBodyBytes);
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
