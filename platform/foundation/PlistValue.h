#pragma once
// A property-list value: dictionary, array, string, integer, real, boolean,
// date or data. Read from and written to XML and binary plist files (libplist).
// A file that cannot be read or parsed reads as a value of type None.
// Texts are written as UTF-8: invalid bytes are written as U+FFFD. XML keeps
// dates to the second; the binary form keeps fractions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tdl {

class PlistValue {
  public:
    using Dict = std::map<std::string, PlistValue>;
    using Array = std::vector<PlistValue>;
    using Data = std::vector<uint8_t>;
    struct Date {
        double secondsSince1970 = 0;
        bool operator==(const Date&) const = default;
    };
    enum class Type { None, Boolean, Integer, Real, String, Date, Data, Array, Dict };
    enum class Format { Xml, Binary };

    PlistValue() = default;
    PlistValue(bool b) : v_(b) {}
    PlistValue(int i) : v_(int64_t(i)) {}
    PlistValue(int64_t i) : v_(i) {}
    PlistValue(long long i) : v_(int64_t(i)) {}
    PlistValue(unsigned i) : v_(int64_t(i)) {}
    PlistValue(unsigned long i) : v_(int64_t(i)) {}  // sizes; beyond INT64_MAX wraps
    PlistValue(unsigned long long i) : v_(int64_t(i)) {}
    PlistValue(double d) : v_(d) {}
    PlistValue(const char* s) {
        if (s) v_ = std::string(s);
    }  // nullptr: None
    PlistValue(std::string s) : v_(std::move(s)) {}
    PlistValue(std::string_view s) : v_(std::string(s)) {}
    PlistValue(Date d) : v_(d) {}
    PlistValue(Data d) : v_(std::move(d)) {}
    PlistValue(Array a) : v_(std::move(a)) {}
    PlistValue(Dict d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNone() const { return type() == Type::None; }
    explicit operator bool() const { return !isNone(); }

    // Exact-type accessors: nullptr / nullopt when the value is of another type.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Array* array() const { return std::get_if<Array>(&v_); }
    Array* array() { return std::get_if<Array>(&v_); }
    const Dict* dict() const { return std::get_if<Dict>(&v_); }
    Dict* dict() { return std::get_if<Dict>(&v_); }
    const Data* data() const { return std::get_if<Data>(&v_); }
    std::optional<Date> date() const;

    // Converting reads, as a preferences store reads them: numbers and numeric
    // texts read as numbers (reals truncate toward zero for integers); booleans
    // as 1/0; "YES"/"true"/non-zero read as true, "NO"/"false"/zero as false
    // (any letter case). nullopt when the value cannot be read that way.
    std::optional<bool> toBool() const;
    std::optional<int64_t> toInteger() const;
    std::optional<double> toReal() const;
    // Strings as is; numbers formatted (integers without a decimal point).
    std::optional<std::string> toText() const;

    // Dictionary member; a None value when absent or when this is no dictionary.
    const PlistValue& operator[](std::string_view key) const;
    bool has(std::string_view key) const;

    bool operator==(const PlistValue&) const = default;

    // Files and bytes. Reading detects XML or binary; failure gives None.
    static PlistValue readFile(const std::string& path);
    static PlistValue fromBytes(std::string_view bytes);
    std::string toBytes(Format format = Format::Xml) const;
    // Writes atomically (temporary file in the same folder, then rename).
    bool writeFile(const std::string& path, Format format = Format::Xml) const;

  private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Date, Data, Array, Dict> v_;
};

}  // namespace tdl
