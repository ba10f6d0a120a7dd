/*
 * Packs a colour into one 32-bit value, with red in the top byte and alpha in the lowest.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>

namespace tdl {

uint32_t Color::rgba32() const {
    auto byte = [](double v) -> uint32_t {
        if (std::isnan(v)) return 0;
        // e.g. 0.5 gives lround(127.5) = 128.
        return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a);
}

}  // namespace tdl
