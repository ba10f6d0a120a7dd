#pragma once
// A time in a piece of media as a count over a time scale (value / timescale
// seconds), as the media layer hands times around, and a range of them.
#include <cstdint>

namespace tdl {

struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;  // 0: not a valid time

    static MediaTime make(int64_t value, int32_t timescale) { return {value, timescale}; }
    // The nearest count of the scale (halves away from zero).
    static MediaTime makeWithSeconds(double seconds, int32_t timescale);
    static MediaTime zero() { return {0, 1}; }
    static MediaTime invalid() { return {0, 0}; }
    // GStreamer's nanoseconds.
    static MediaTime fromNanoseconds(int64_t ns) { return {ns, 1000000000}; }

    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / double(timescale) : 0.0; }
    // Nanoseconds, for GStreamer (0 for an invalid time).
    int64_t nanoseconds() const;

    friend bool operator==(const MediaTime& a, const MediaTime& b) {
        return a.value == b.value && a.timescale == b.timescale;
    }
};

struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    // The whole of a piece of media: from zero, without an end.
    static MediaTimeRange all() { return {MediaTime::zero(), MediaTime::invalid()}; }
    bool hasEnd() const { return duration.isValid(); }
};

}  // namespace tdl
