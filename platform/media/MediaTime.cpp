#include "platform/media/MediaTime.h"

#include <cmath>

namespace tdl {

MediaTime MediaTime::makeWithSeconds(double seconds, int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(seconds)) return invalid();
    return {static_cast<int64_t>(std::round(seconds * timescale)), timescale};
}

int64_t MediaTime::nanoseconds() const {
    if (!isValid()) return 0;
    // Whole seconds and the rest apart, so large counts do not overflow.
    int64_t whole = value / timescale;
    int64_t rest = value % timescale;
    return whole * 1000000000 + rest * 1000000000 / timescale;
}

}  // namespace tdl
