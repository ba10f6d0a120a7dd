#pragma once
// One favourite site: the name shown, its address (also its key in the
// favourites store) and an optional icon address. Stored in the preferences
// as a dictionary with the keys "name", "url" and "img".
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace tdl {

struct FavouriteSite {
    std::string name;
    std::string url;
    std::optional<std::string> img;

    // nullopt when the value is not a dictionary or has no text under "url";
    // a missing or non-text name reads as "", a non-text icon as none.
    static std::optional<FavouriteSite> fromPlist(const PlistValue& value);
    PlistValue toPlist() const;

    // Web and file addresses only: http:, https: and file: (any letter case,
    // blanks and control characters inside the scheme ignored, so that no
    // other scheme hides behind them). A text without a scheme (the empty
    // one, "www.example.com") is kept too: it opens nothing.
    static bool isAcceptableAddress(const std::string& url);

    bool operator==(const FavouriteSite&) const = default;
};

}  // namespace tdl
