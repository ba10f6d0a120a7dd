#pragma once
// The remote settings document from the maker's server, reduced to the two
// values the app-load interstitial uses.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace tdl {

struct RemoteSettings {
    // Interstitial interval; absent when the document does not carry a number.
    std::optional<int64_t> appLoadFull;
    // Integer value of TAChartboost (true gives 1, false 0); absent when
    // missing or of another kind.
    std::optional<int64_t> chartboost;

    bool enablesInterstitial() const { return chartboost == 1; }

    // Reads the "data" member of a parsed document (any shape; no document at all is fine).
    static RemoteSettings fromDocument(const nlohmann::json* document);
    // A JSON number or a numeric text as an integer (fractions cut off);
    // nullopt for anything else, booleans included.
    static std::optional<int64_t> integerValue(const nlohmann::json& value);
    // As integerValue, and a boolean as 1 or 0: the switch asks only whether
    // its value is 1, and a server may well send true for it.
    static std::optional<int64_t> switchValue(const nlohmann::json& value);
};

}  // namespace tdl
