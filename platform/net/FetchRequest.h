#pragma once
// What to fetch: address, method, form fields, time-out, extra headers.
// Shared by the synchronous fetch and the background helpers built on it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tdl {

struct FetchResult;

struct FetchRequest {
    enum class Method { Get, Post };
    using Fields = std::vector<std::pair<std::string, std::string>>;

    std::string url;
    Method method = Method::Get;
    // Sent as application/x-www-form-urlencoded when the method is Post; order kept, names may repeat.
    Fields formFields;
    // Sent as it is in place of formFields when set (name its Content-Type in headers).
    std::optional<std::string> body;
    double timeoutSeconds = 60;  // whole transfer, redirects included
    Fields headers;
    // nullopt: the registered "UserAgent" default (read on the main thread); "": libcurl sends none.
    std::optional<std::string> userAgent;
    // A body beyond this fails with TooLarge rather than filling memory.
    size_t maxBodyBytes = 64u * 1024u * 1024u;
    // false: a redirect is the answer (its status and Location), not followed.
    bool followRedirects = true;
    // Called on the fetching thread once the headers of the answer are in
    // (status, headers, final address; no body yet). Returning false stops
    // the transfer there: the result then has no error and stoppedAfterHeaders set.
    std::function<bool(const FetchResult& headersOnly)> onResponseHeaders;

    FetchRequest() = default;
    explicit FetchRequest(std::string address, double timeout = 60)
        : url(std::move(address)), timeoutSeconds(timeout) {}

    // Adds a form field and makes this a POST.
    void addPostValue(std::string value, std::string key) {
        method = Method::Post;
        formFields.emplace_back(std::move(key), std::move(value));
    }

    // name=value&... with both sides percent-encoded (space as '+').
    static std::string formEncode(const Fields& fields);
};

}  // namespace tdl
