#pragma once
// Response and request header fields: one value per field name, names
// compared without regard to case (a repeated field keeps its values joined
// with ", ", as HTTP allows).
#include <strings.h>

#include <map>
#include <string>

namespace tdl {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

using HttpHeaders = std::map<std::string, std::string, CaseInsensitiveLess>;

}  // namespace tdl
