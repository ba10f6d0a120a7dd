#include "platform/net/RequestAdmission.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace tdl {

namespace {

struct Authority {
    std::string host;  // lower case, without a final dot; an IPv6 address keeps its brackets
    unsigned port = 80;
    bool isAddress = false;
};

// "host", "host:port", "[v6]" or "[v6]:port"; nothing when it is none of these.
std::optional<Authority> parseAuthority(std::string_view text) {
    Authority a;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string inside(text.substr(1, close - 1));
        in6_addr address{};
        if (inet_pton(AF_INET6, inside.c_str(), &address) != 1) return std::nullopt;
        a.host = "[" + asciiLower(inside) + "]";
        a.isAddress = true;
        rest = text.substr(close + 1);
    } else {
        size_t colon = text.rfind(':');
        std::string_view host = text.substr(0, colon);
        if (colon != std::string_view::npos) rest = text.substr(colon);
        if (host.find(':') != std::string_view::npos) return std::nullopt;
        if (!host.empty() && host.back() == '.') host.remove_suffix(1);
        if (host.empty()) return std::nullopt;
        for (char c : host) {
            auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7f || c == '/' || c == '@' || c == '\\') return std::nullopt;
        }
        a.host = asciiLower(host);
        in_addr address{};
        a.isAddress = inet_pton(AF_INET, a.host.c_str(), &address) == 1;
    }
    if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        rest.remove_prefix(1);
        if (rest.size() > 5) return std::nullopt;
        if (!rest.empty()) {
            unsigned port = 0;
            for (char c : rest) {
                if (c < '0' || c > '9') return std::nullopt;
                port = port * 10 + unsigned(c - '0');
            }
            if (port > 65535) return std::nullopt;
            a.port = port;
        }
    }
    return a;
}

std::unique_ptr<HttpServerResponse> refuse(int status, const char* reason, const char* why) {
    return HttpServerResponse::data(status, "text/plain; charset=utf-8",
                                    std::to_string(status) + " " + reason + "\n" + why + "\n");
}

// Why the end of the request's body is not beyond doubt, with the status that
// refuses it (400, or 501 for a coding this server does not undo), or nothing.
// The server finds the end from one Content-Length of plain digits, or from a
// single Transfer-Encoding that says exactly "chunked", and from nothing else;
// a request that could be read another way (by the server, or by anything in
// front of it) is refused whole. Repeats of one length count as ambiguous too:
// no client sends them.
struct Framing {
    int status;
    const char* why;
};
std::optional<Framing> unclearFraming(const HttpServerRequest& request) {
    std::vector<std::string_view> lengths, encodings;
    for (const auto& [name, value] : request.headers) {
        // "Transfer-Encoding :" is no Transfer-Encoding here but may be one elsewhere.
        if (name.find_first_of(" \t") != std::string::npos) return Framing{400, "a header name with a space"};
        std::string lower = asciiLower(name);
        if (lower == "content-length") lengths.push_back(value);
        if (lower == "transfer-encoding") encodings.push_back(value);
    }
    if (lengths.size() > 1) return Framing{400, "more than one Content-Length"};
    if (!lengths.empty() &&
        (lengths[0].empty() || lengths[0].find_first_not_of("0123456789") != std::string_view::npos))
        return Framing{400, "a Content-Length that is not one number"};
    if (encodings.empty()) return std::nullopt;
    if (!lengths.empty()) return Framing{400, "both Content-Length and Transfer-Encoding"};
    if (request.version == "HTTP/1.0") return Framing{400, "Transfer-Encoding in HTTP/1.0"};
    std::vector<std::string> codings;
    for (auto field : encodings) {
        for (size_t at = 0; at <= field.size();) {
            size_t comma = std::min(field.find(',', at), field.size());
            auto coding = trimWhitespace(field.substr(at, comma - at));
            if (!coding.empty()) codings.push_back(asciiLower(coding));
            at = comma + 1;
        }
    }
    if (codings.empty() || codings.back() != "chunked" ||
        std::count(codings.begin(), codings.end(), "chunked") > 1)
        return Framing{400, "a Transfer-Encoding that does not end in one chunked"};
    if (codings.size() > 1) return Framing{501, "a Transfer-Encoding other than chunked"};
    // The server reads a body as chunked only when told so in exactly these words.
    if (encodings.size() > 1 || asciiLower(encodings[0]) != "chunked")
        return Framing{400, "a Transfer-Encoding written unusually"};
    return std::nullopt;
}

}  // namespace

RequestAdmission::RequestAdmission(std::vector<std::string> names) {
    for (auto& name : names) {
        std::string lower = asciiLower(name);
        if (!lower.empty() && lower.back() == '.') lower.pop_back();
        if (!lower.empty()) names_.push_back(std::move(lower));
    }
}

std::vector<std::string> RequestAdmission::machineNames() {
    std::vector<std::string> names;
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
        std::string name = host;
        names.push_back(name);
        // Bonjour publishes the first label under ".local".
        size_t dot = name.find('.');
        if (dot != std::string::npos && dot > 0) names.push_back(name.substr(0, dot));
    }
    return names;
}

bool RequestAdmission::isOwnHost(std::string_view host) const {
    auto a = parseAuthority(host);
    if (!a) return false;
    if (a->isAddress || a->host == "localhost") return true;
    return std::any_of(names_.begin(), names_.end(), [&](const std::string& name) {
        return a->host == name || a->host == name + ".local";
    });
}

bool RequestAdmission::isSameOrigin(std::string_view origin, std::string_view host) {
    constexpr std::string_view scheme = "http://";
    if (!startsWithNoCase(origin, scheme)) return false;
    auto from = parseAuthority(origin.substr(scheme.size()));
    auto to = parseAuthority(host);
    return from && to && from->host == to->host && from->port == to->port;
}

std::unique_ptr<HttpServerResponse> RequestAdmission::refusal(const HttpServerRequest& request) const {
    // Before anything else: what follows an unclear body on the connection
    // could be read as a request of its own, so the connection ends here.
    if (auto framing = unclearFraming(request)) {
        logLine("HTTP server: refused a %s with %s from %s; connection closed",
                escapedForLog(request.method).c_str(), framing->why, request.peerAddress.c_str());
        auto refused = framing->status == 501
                           ? refuse(501, "Not Implemented", "This server takes no body in that coding.")
                           : refuse(400, "Bad Request", "Where this request ends is not clear.");
        refused->setHeader("Connection", "close");
        return refused;
    }
    // Without a Host (HTTP/1.0) the request comes from no browser.
    auto host = request.header("Host");
    if (host && !isOwnHost(*host)) {
        logLine("HTTP server: refused a request for the host %s from %s", escapedForLog(*host).c_str(),
                request.peerAddress.c_str());
        return refuse(421, "Misdirected Request",
                      "This server answers only requests sent to this machine's own address or name.");
    }
    if (request.method == "GET" || request.method == "HEAD") return nullptr;
    for (const auto& [name, value] : request.headers) {
        if (asciiLower(name) != "origin") continue;
        if (host && isSameOrigin(value, *host)) continue;
        logLine("HTTP server: refused a %s sent by the web page %s from %s",
                escapedForLog(request.method).c_str(), escapedForLog(value).c_str(),
                request.peerAddress.c_str());
        return refuse(403, "Forbidden", "Other web pages may not send files or forms to this server.");
    }
    return nullptr;
}

}  // namespace tdl
