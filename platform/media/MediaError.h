#pragma once
// Why a media operation failed: a domain, a code and a text for people.
#include <string>

namespace tdl {

struct MediaError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    // "Error Domain=<domain> Code=<code> "<text>"", as logs show errors.
    std::string description() const;
};

}  // namespace tdl
