#pragma once
// Which requests the server takes at all, judged from the head alone, before
// any of the body is read. Web pages in any browser on the machine or the
// network can reach the server, so:
// - where the request's body ends must be beyond doubt: one Content-Length of
//   plain digits, or one Transfer-Encoding that is exactly "chunked", never
//   both, nor a header name with a space in it. Anything else is answered 400
//   (501 for a coding other than chunked) and the connection is closed, so
//   that nothing after it is read as a request of its own (request smuggling
//   through anything that stands in front of the server);
// - the request must be addressed to this machine (its Host an IP address,
//   "localhost", or the machine's own name, bare or under ".local"), so that
//   a name of some site that resolves to this machine (DNS rebinding) gets
//   nothing;
// - a request other than GET or HEAD that carries an Origin (a browser sends
//   it, "null" included) must come from the server's own pages: the same
//   scheme, host and port as the address it was sent to. Programs that send no
//   Origin (curl and the like) are not affected.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HttpServerRequest.h"
#include "platform/net/HttpServerResponse.h"

namespace tdl {

class RequestAdmission {
  public:
    // names: this machine's own names, without ".local" (any letter case).
    explicit RequestAdmission(std::vector<std::string> names = {});

    // The machine's host name, as the system and Bonjour give it.
    static std::vector<std::string> machineNames();

    // The answer that refuses the request, or nullptr when it is admitted.
    std::unique_ptr<HttpServerResponse> refusal(const HttpServerRequest& request) const;

    // A Host header value that names this machine.
    bool isOwnHost(std::string_view host) const;
    // Whether an Origin header value names the same origin as the Host the
    // request was sent to (http only; "null" never does).
    static bool isSameOrigin(std::string_view origin, std::string_view host);

  private:
    std::vector<std::string> names_;  // lower case
};

}  // namespace tdl
