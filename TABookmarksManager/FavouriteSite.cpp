/*
 * Converts favourites to and from preference values and decides which addresses the store accepts,
 * judging only the scheme in front of the first colon.
 */
#include "TABookmarksManager/FavouriteSite.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Text.h"

namespace tdl {

std::optional<FavouriteSite> FavouriteSite::fromPlist(const PlistValue& value) {
    if (!value.dict()) return std::nullopt;
    const std::string* url = value["url"].string();
    if (!url) return std::nullopt;
    FavouriteSite site;
    site.url = *url;
    if (const std::string* name = value["name"].string()) site.name = *name;
    if (const std::string* img = value["img"].string()) site.img = *img;
    return site;
}

PlistValue FavouriteSite::toPlist() const {
    PlistValue::Dict d{{"name", PlistValue(name)}, {"url", PlistValue(url)}};
    // The icon key is written only when there is an icon, so a round trip through fromPlist keeps
    // "no icon" apart from an empty icon; the name is always written, even when empty.
    if (img) d.emplace("img", PlistValue(*img));
    return PlistValue(std::move(d));
}

bool FavouriteSite::isAcceptableAddress(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return true;
    std::string scheme;
    // Bytes at or below 0x20 are dropped from the scheme text: "\tFILE:/x" yields "FILE", which is
    // lowered to "file" and accepted.
    for (char c : std::string_view(url).substr(0, colon))
        if (static_cast<unsigned char>(c) > 0x20) scheme += c;
    // A scheme is a letter, then letters, digits, "+", "-" or "."; text before
    // the colon that is none (a path, a query) leaves the address without one.
    const bool isScheme =
        !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
        std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    // For "a/b:c" the text "a/b" holds "/", so it is no scheme and the address is accepted.
    if (!isScheme) return true;
    scheme = asciiLower(scheme);
    return scheme == "http" || scheme == "https" || scheme == "file";
}

}  // namespace tdl
