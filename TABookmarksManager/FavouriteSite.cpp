#include "TABookmarksManager/FavouriteSite.h"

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
    if (img) d.emplace("img", PlistValue(*img));
    return PlistValue(std::move(d));
}

bool FavouriteSite::isAcceptableAddress(const std::string& url) {
    std::string lower = asciiLower(std::string_view(url).substr(0, 8));
    return lower.rfind("http:", 0) == 0 || lower.rfind("https:", 0) == 0 || lower.rfind("file:", 0) == 0;
}

}  // namespace tdl
