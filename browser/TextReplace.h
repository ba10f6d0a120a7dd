#pragma once
// Text operations of the browser's site rules, safe for any input: the
// replacement pass (replaceAll, shared with the rest of the program) and the
// marker cut.
#include <string>
#include <string_view>

#include "platform/foundation/Text.h"

namespace tdl {

// The text from the first `first` up to and including the next `second`
// found from there; "" when either is missing.
std::string substringBetweenMarkers(std::string_view source, std::string_view first, std::string_view second);

}  // namespace tdl
