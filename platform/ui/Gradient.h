#pragma once
// Colour stops of a gradient, each at a location from 0 (start) to 1 (end).
#include <vector>

#include "platform/ui/Color.h"

namespace tdl {

struct Gradient {
    struct Stop {
        double location = 0;  // 0..1
        Color color;
        bool operator==(const Stop&) const = default;
    };
    std::vector<Stop> stops;

    // Colours spread evenly from 0 to 1 (one colour fills the whole range).
    static Gradient evenlySpaced(const std::vector<Color>& colors) {
        Gradient g;
        const size_t n = colors.size();
        for (size_t i = 0; i < n; ++i)
            g.stops.push_back({n > 1 ? double(i) / double(n - 1) : 0.0, colors[i]});
        return g;
    }

    // Whether the gradient draws before its start or past its end (its first
    // or last colour continues there); by default it draws neither.
    struct Extend {
        static constexpr unsigned None = 0;
        static constexpr unsigned BeforeStart = 1u << 0;
        static constexpr unsigned AfterEnd = 1u << 1;
    };

    bool operator==(const Gradient&) const = default;
};

}  // namespace tdl
