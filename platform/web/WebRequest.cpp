#include "platform/web/WebRequest.h"

#include <strings.h>

namespace tdl {

std::optional<std::string> WebRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

void WebRequest::setHeader(const std::string& name, std::string value) {
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0) {
            headers.erase(it);
            break;
        }
    }
    headers[name] = std::move(value);
}

}  // namespace tdl
