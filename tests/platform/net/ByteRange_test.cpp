/*
 * Checks ByteRange::forHeader against a table of Range header values and resource sizes. Each row
 * gives the kind expected back and, for Partial answers, the first byte and the length. Rows with
 * several ranges, reversed bounds, a foreign unit, a number past 64 bits or a capitalised unit
 * fall back to Whole. A start at or past the size, a zero-length suffix or an empty resource gives
 * Unsatisfiable.
 */
#include "platform/net/ByteRange.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using tdl::ByteRange;
using Kind = ByteRange::Kind;

namespace {

struct Case {
    std::optional<std::string> header;
    uint64_t size;
    Kind kind;
    uint64_t first;
    uint64_t length;
};

TEST(ByteRange, AnswersEachRangeForm) {
    // Worked rows: on 1000 bytes, "bytes=-100" starts at 1000 - 100 = 900. "bytes=-5000" is cut to
    // the whole 1000 from 0. "bytes=990-2000" is clipped to 1000 - 990 = 10 bytes.
    const Case cases[] = {
        {std::nullopt, 1000, Kind::Whole, 0, 0},
        {"bytes=0-99", 1000, Kind::Partial, 0, 100},
        {"bytes=100-", 1000, Kind::Partial, 100, 900},
        {"bytes=-100", 1000, Kind::Partial, 900, 100},
        {"bytes=-5000", 1000, Kind::Partial, 0, 1000},
        {"bytes=990-2000", 1000, Kind::Partial, 990, 10},
        {"bytes=999-999", 1000, Kind::Partial, 999, 1},
        {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=5000-6000", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-99,200-299", 1000, Kind::Whole, 0, 0},
        {"bytes=50-10", 1000, Kind::Whole, 0, 0},
        {"bytes=abc", 1000, Kind::Whole, 0, 0},
        {"items=0-10", 1000, Kind::Whole, 0, 0},
        {"bytes=18446744073709551616-", 1000, Kind::Whole, 0, 0},
        {" Bytes = 10 - 19 ", 1000, Kind::Whole, 0, 0},
        {"bytes= 10 - 19", 1000, Kind::Partial, 10, 10},
    };
    for (const auto& c : cases) {
        ByteRange r = ByteRange::forHeader(c.header, c.size);
        std::string label = c.header.value_or("(none)");
        EXPECT_EQ(r.kind, c.kind) << label;
        // first and length are checked only on Partial rows, so the zeros in the other rows carry
        // no meaning.
        if (c.kind == Kind::Partial) {
            EXPECT_EQ(r.first, c.first) << label;
            EXPECT_EQ(r.length, c.length) << label;
        }
    }
}

}  // namespace
