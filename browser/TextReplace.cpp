/*
 * Cuts the text between two markers for the site rules, both markers kept.
 */
#include "browser/TextReplace.h"

namespace tdl {

std::string substringBetweenMarkers(std::string_view source, std::string_view first,
                                    std::string_view second) {
    size_t a = source.find(first);
    if (a == std::string_view::npos) return "";
    // The search for second starts at a itself, so the markers may overlap: for source "xaby",
    // first "ab" and second "b", a is 1, b is 2 and the result is "ab".
    size_t b = source.find(second, a);
    if (b == std::string_view::npos) return "";
    return std::string(source.substr(a, b + second.size() - a));
}

}  // namespace tdl
