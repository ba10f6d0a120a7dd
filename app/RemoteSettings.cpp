/*
 * Reads the remote settings document {"data": {...}}: fromDocument takes AppLoadFull as an integer
 * and TAChartboost as a switch. integerValue accepts integers, reals and numeric text, truncating
 * toward zero and refusing anything outside int64_t.
 */
#include "app/RemoteSettings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace tdl {

namespace {

std::optional<int64_t> fromReal(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    // Truncation goes toward zero: 3.9 gives 3, and -2.5 gives -2.
    d = std::trunc(d);
    // Out of range numbers are no interval anyone meant; refuse them rather than overflow.
    if (d < double(std::numeric_limits<int64_t>::min()) || d >= double(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return static_cast<int64_t>(d);
}

std::optional<int64_t> fromText(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::nullopt;
    std::string t = text.substr(begin, end - begin + 1);
    // from_chars does not accept a leading plus sign, so one is dropped; " +4.7 " thus reads as 4.
    if (t.front() == '+') t.erase(0, 1);
    // from_chars ignores the locale, which GTK may have set.
    double d = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // Trailing text after the number, as in "5x", refuses the whole value.
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return fromReal(d);
}

}  // namespace

std::optional<int64_t> RemoteSettings::integerValue(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<uint64_t>();
            if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
            return int64_t(u);
        }
        return value.get<int64_t>();
    }
    if (value.is_number_float()) return fromReal(value.get<double>());
    if (value.is_string()) return fromText(value.get<std::string>());
    return std::nullopt;
}

std::optional<int64_t> RemoteSettings::switchValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return integerValue(value);
}

RemoteSettings RemoteSettings::fromDocument(const nlohmann::json* document) {
    RemoteSettings s;
    // A missing or non-object document or data leaves the settings as default-constructed.
    if (!document || !document->is_object()) return s;
    auto data = document->find("data");
    if (data == document->end() || !data->is_object()) return s;
    if (auto it = data->find("AppLoadFull"); it != data->end()) s.appLoadFull = integerValue(*it);
    if (auto it = data->find("TAChartboost"); it != data->end()) s.chartboost = switchValue(*it);
    return s;
}

}  // namespace tdl
