#pragma once
// Text operations of the browser's site rules, safe for any input: one
// left-to-right replacement pass (a replacement that contains its search
// text cannot loop; an empty search text changes nothing) and the marker cut.
#include <string>
#include <string_view>

namespace tdl {

std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement);
// The text from the first `first` up to and including the next `second`
// found from there; "" when either is missing.
std::string substringBetweenMarkers(std::string_view source, std::string_view first, std::string_view second);

}  // namespace tdl
