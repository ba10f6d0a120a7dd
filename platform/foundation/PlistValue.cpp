/*
 * Turns property-list bytes into PlistValue trees and back, with libplist doing the parsing and
 * writing. fromBytes first rejects empty or oversized input and anything PlistGuard refuses, then
 * lets libplist build its tree, and fromNode copies that tree into PlistValue objects before the
 * tree is freed. toBytes goes the other way: toNode builds a libplist tree that PlistPtr frees
 * once plist_to_bin or plist_to_xml has produced its bytes. The converting reads (toBool,
 * toInteger, toReal, toText) rely on the whole-text parsers in the anonymous namespace, so
 * trailing junk never counts as a number.
 */
#include "platform/foundation/PlistValue.h"

#include <glib.h>
#include <plist/plist.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistGuard.h"
#include "platform/foundation/Text.h"

namespace tdl {

namespace {

// libplist keeps dates as seconds since 2001-01-01.
constexpr double kAppleEpochOffset = 978307200.0;
// PlistGuard keeps libplist's trees this shallow; the reader below recurses no deeper.
constexpr int kMaxDepth = PlistGuard::kMaxDepth;

// Deleter that lets unique_ptr free a libplist tree on every return path, including early returns.
struct PlistFree {
    void operator()(void* p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Keys handed out by plist_dict_next_item belong to the caller and are released with std::free.
struct CharFree {
    void operator()(char* p) const { std::free(p); }
};
using CharPtr = std::unique_ptr<char, CharFree>;

// The root is depth 0, so a node at depth kMaxDepth + 1 reads as None. A null node or an unhandled
// node type also gives None, and the array and dict cases drop None children instead of failing
// the whole read.
PlistValue fromNode(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return {};
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Negative integers come back as their two's complement.
            return PlistValue(static_cast<int64_t>(u));
        }
        // UIDs become plain integers, so a UID that is read and then written again comes back as
        // an ordinary unsigned integer.
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            return PlistValue(static_cast<int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PlistValue(d);
        }
        case PLIST_STRING: {
            // By pointer and length: the copying getter asserts that the text holds no NUL.
            uint64_t len = 0;
            const char* s = plist_get_string_ptr(node, &len);
            return PlistValue(std::string(s ? s : "", s ? static_cast<size_t>(len) : 0));
        }
        // Seconds and microseconds are joined and moved to the Unix epoch: sec = 0 and usec =
        // 500000 give 978307200.5.
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return PlistValue(PlistValue::Date{double(sec) + double(usec) / 1e6 + kAppleEpochOffset});
        }
        // The bytes are copied out of the tree, which is freed afterwards; a null pointer gives
        // empty data.
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* bytes = plist_get_data_ptr(node, &len);
            PlistValue::Data d;
            if (bytes)
                d.assign(reinterpret_cast<const uint8_t*>(bytes),
                         reinterpret_cast<const uint8_t*>(bytes) + len);
            return PlistValue(std::move(d));
        }
        // Skipped children shift later indices: three items with an unreadable middle one read as
        // two items.
        case PLIST_ARRAY: {
            PlistValue::Array a;
            uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                PlistValue item = fromNode(plist_array_get_item(node, i), depth + 1);
                if (!item.isNone()) a.push_back(std::move(item));
            }
            return PlistValue(std::move(a));
        }
        case PLIST_DICT: {
            PlistValue::Dict d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // If no iterator can be made, the dictionary reads as empty.
            if (!it) return PlistValue(std::move(d));
            for (;;) {
                // Keys come through a getter that asserts on a NUL; PlistGuard
                // has refused every list with one before libplist read it.
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                CharPtr ownedKey(key);
                // libplist signals the end of the dictionary with a null value; ownedKey still
                // frees whatever key came with that last call.
                if (!val) break;
                PlistValue v = fromNode(val, depth + 1);
                // A null key or a None value leaves the entry out.
                if (key && !v.isNone()) d[key] = std::move(v);
            }
            std::free(it);
            return PlistValue(std::move(d));
        }
        default:
            return {};
    }
}

// Returns nullptr for None. Arrays and dictionaries skip such members, and toBytes turns a null
// root into empty output.
plist_t toNode(const PlistValue& v) {
    using T = PlistValue::Type;
    switch (v.type()) {
        case T::None:
            return nullptr;
        case T::Boolean:
            return plist_new_bool(*v.toBool() ? 1 : 0);
        case T::Integer:
            // Negative integers are written as their unsigned bit pattern: -1 becomes
            // 0xFFFFFFFFFFFFFFFF, which fromNode casts back to -1.
            return plist_new_uint(static_cast<uint64_t>(*v.toInteger()));
        case T::Real:
            return plist_new_real(*v.toReal());
        case T::String:
            // Property lists hold UTF-8 text: invalid bytes are repaired so that the
            // written file always reads back (libplist's binary writer would not).
            return plist_new_string(validUTF8(*v.string()).c_str());
        case T::Date: {
            // libplist 2.2 keeps 32-bit seconds (1933 to 2069); dates beyond are clamped to that span.
            double s = v.date()->secondsSince1970 - kAppleEpochOffset;
            // NaN or infinity becomes 0, which is the 2001 epoch itself.
            if (!std::isfinite(s)) s = 0;
            // The upper bound is one below INT32_MAX, so the carry step further down cannot
            // overflow sec.
            s = std::clamp(s, double(std::numeric_limits<int32_t>::min()),
                           double(std::numeric_limits<int32_t>::max() - 1));
            // Flooring keeps usec non-negative: s = -0.5 gives sec = -1 and usec = 500000.
            double whole = std::floor(s);
            auto usec = static_cast<int32_t>(std::lround((s - whole) * 1e6));
            auto sec = static_cast<int32_t>(whole);
            // Rounding can reach a whole second: s = 5.9999996 gives lround(999999.6) = 1000000,
            // which is carried to sec 6 and usec 0.
            if (usec >= 1000000) {
                ++sec;
                usec -= 1000000;
            }
            return plist_new_date(sec, usec);
        }
        case T::Data: {
            const auto& d = *v.data();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        // An array is always created, even when every item is None and none is appended.
        case T::Array: {
            plist_t a = plist_new_array();
            for (const auto& item : *v.array())
                if (plist_t n = toNode(item)) plist_array_append_item(a, n);
            return a;
        }
        case T::Dict: {
            plist_t d = plist_new_dict();
            for (const auto& [key, item] : *v.dict())
                if (plist_t n = toNode(item)) plist_dict_set_item(d, validUTF8(key).c_str(), n);
            return d;
        }
    }
    return nullptr;
}

// Whole text as an integer (optional sign, digits only).
std::optional<int64_t> parseInteger(std::string_view s) {
    // from_chars accepts no leading '+', so one is stripped first. Trailing text fails: "12abc"
    // gives nullopt. Out-of-range input fails too: "9223372036854775808" reports
    // result_out_of_range.
    s = trimWhitespace(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Whole text as a decimal number; "nan"/"inf" and hexadecimal forms do not count.
std::optional<double> parseReal(std::string_view s) {
    s = trimWhitespace(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    // The general format rejects hexadecimal. "inf" and "nan" parse but fail isfinite, and "1e400"
    // overflows and fails.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Truncates toward zero (-9.9 gives -9) and saturates outside int64 range: 1e19 gives INT64_MAX.
// The bound is written as a double because 2^63 has no int64 form.
std::optional<int64_t> truncateToInteger(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    double t = std::trunc(d);
    if (t >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (t < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
}

bool equalsIgnoringCase(std::string_view a, const char* b) {
    // The length check comes first, so strncasecmp never runs past b, and "yes" never matches
    // "yesterday".
    return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

std::optional<PlistValue::Date> PlistValue::date() const {
    if (auto* d = std::get_if<Date>(&v_)) return *d;
    return std::nullopt;
}

// Texts try the words first, then a number: " 0.0 " reads false, "2" reads true and "maybe" gives
// nullopt. Dates, data, arrays and dictionaries give nullopt.
std::optional<bool> PlistValue::toBool() const {
    switch (type()) {
        case Type::Boolean:
            return std::get<bool>(v_);
        case Type::Integer:
            return std::get<int64_t>(v_) != 0;
        case Type::Real:
            return std::get<double>(v_) != 0.0;
        case Type::String: {
            std::string_view s = trimWhitespace(std::get<std::string>(v_));
            if (equalsIgnoringCase(s, "yes") || equalsIgnoringCase(s, "true")) return true;
            if (equalsIgnoringCase(s, "no") || equalsIgnoringCase(s, "false")) return false;
            if (auto d = parseReal(s)) return *d != 0.0;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<int64_t> PlistValue::toInteger() const {
    switch (type()) {
        case Type::Boolean:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Integer:
            return std::get<int64_t>(v_);
        case Type::Real:
            return truncateToInteger(std::get<double>(v_));
        case Type::String: {
            const auto& s = std::get<std::string>(v_);
            // The exact integer parse runs first, so large values such as 9007199254740993 keep
            // digits that a double would round away. Only texts that are not plain integers go
            // through parseReal: "3.7" gives 3 and "1e3" gives 1000.
            if (auto i = parseInteger(s)) return i;
            // Only numbers: "YES" is a boolean text, not a number (it reads as 0).
            if (auto d = parseReal(s)) return truncateToInteger(*d);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> PlistValue::toReal() const {
    switch (type()) {
        case Type::Boolean:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case Type::Integer:
            // Integers above 2^53 can round in this conversion.
            return static_cast<double>(std::get<int64_t>(v_));
        case Type::Real:
            return std::get<double>(v_);
        case Type::String: {
            const auto& s = std::get<std::string>(v_);
            return parseReal(s);
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::string> PlistValue::toText() const {
    switch (type()) {
        case Type::String:
            return std::get<std::string>(v_);
        case Type::Boolean:
            // Booleans read as text give "1" and "0"; dates and data give nullopt.
            return std::string(std::get<bool>(v_) ? "1" : "0");
        case Type::Integer:
            return std::to_string(std::get<int64_t>(v_));
        case Type::Real: {
            // Shortest text that reads back as the same number; 2.0 gives "2".
            char buf[64];
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::get<double>(v_));
            if (ec != std::errc()) return std::nullopt;
            return std::string(buf, p);
        }
        default:
            return std::nullopt;
    }
}

// A function-local static gives a None that outlives the call, so the returned reference stays
// valid for any key. The key is copied to a std::string only because the map lookup needs one.
const PlistValue& PlistValue::operator[](std::string_view key) const {
    static const PlistValue none;
    const Dict* d = dict();
    if (!d) return none;
    auto it = d->find(std::string(key));
    return it == d->end() ? none : it->second;
}

bool PlistValue::has(std::string_view key) const {
    const Dict* d = dict();
    return d && d->count(std::string(key)) > 0;
}

PlistValue PlistValue::fromBytes(std::string_view bytes) {
    // libplist takes a 32-bit length, so larger inputs are turned away here, without a log line.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return {};
    std::string why;
    if (!PlistGuard::admits(bytes, &why)) {
        logLine("Property list refused: %s", why.c_str());
        return {};
    }
    plist_t root = nullptr;
    // If parsing fails, root stays null and fromNode returns None. The return expression runs
    // before owned is destroyed, so the copy is complete before the tree is freed.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owned(root);
    return fromNode(root, 0);
}

PlistValue PlistValue::readFile(const std::string& path) {
    auto bytes = FileManager::readFile(path);
    if (!bytes) return {};
    return fromBytes(*bytes);
}

std::string PlistValue::toBytes(Format format) const {
    PlistPtr root(toNode(*this));
    // A None value yields an empty string.
    if (!root) return {};
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::Binary) {
        plist_to_bin(root.get(), &out, &len);
        std::string s(out ? out : "", out ? len : 0);
        // Each output buffer is released with the free function that matches the writer that made
        // it.
        if (out) plist_to_bin_free(out);
        return s;
    }
    plist_to_xml(root.get(), &out, &len);
    std::string s(out ? out : "", out ? len : 0);
    if (out) plist_to_xml_free(out);
    return s;
}

bool PlistValue::writeFile(const std::string& path, Format format) const {
    std::string bytes = toBytes(format);
    // Empty output, as from a None value, returns false before the file is touched, so an existing
    // file is left as it was.
    if (bytes.empty()) return false;
    return FileManager::writeFile(path, bytes, true);
}

}  // namespace tdl
