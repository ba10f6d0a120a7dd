#pragma once
// A request a web view loads or is asked about: address, method, headers,
// body, and whether it loads a frame's document (main page or frame) rather
// than a resource of the page.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/URL.h"

namespace tdl {

struct WebRequest {
    // Absolute address text; kept as text because a web view also meets
    // addresses (about:blank, custom schemes) that are not fetchable URLs.
    std::string url;
    std::string method = "GET";
    // Header names as given; lookups through header() ignore case.
    std::map<std::string, std::string> headers;
    std::string body;
    bool mainDocument = true;
    // The navigation is for the main frame (a page), not a frame inside it.
    // Engines that cannot tell say main frame.
    bool mainFrame = true;

    WebRequest() = default;
    explicit WebRequest(std::string address) : url(std::move(address)) {}
    explicit WebRequest(const URL& address) : url(address.absoluteString()) {}

    // nullopt when the address is not a parsable absolute URL.
    std::optional<URL> URLValue() const { return URL::parse(url); }
    const std::string& absoluteString() const { return url; }
    std::optional<std::string> header(const std::string& name) const;
    void setHeader(const std::string& name, std::string value);

    using FormFields = std::vector<std::pair<std::string, std::string>>;
    // The body read as form fields when it is form-encoded: a Content-Type of
    // application/x-www-form-urlencoded (parameters allowed) or none at all.
    // nullopt for any other type, which a form cannot send.
    std::optional<FormFields> formFields() const;
};

}  // namespace tdl
