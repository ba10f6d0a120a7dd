/*
 * Wraps one schema entry's dictionary and answers typed questions about it. Every accessor reads
 * through field, which hands back a shared empty value for an absent name. Each accessor then
 * converts with a fallback (empty text, false, zero or a default enum), so a missing or mistyped
 * field yields a plain value and no error. Titles pass through the localize function given at
 * construction. titleForCurrentValue pairs Values with Titles by position, comparing with
 * settingsValuesEqual.
 */
#include "platform/ui/SettingsSpecifier.h"

namespace tdl {

namespace {
// Boolean, Integer and Real all take the numeric path in settingsValuesEqual.
bool isNumber(const PlistValue& v) {
    auto t = v.type();
    return t == PlistValue::Type::Boolean || t == PlistValue::Type::Integer || t == PlistValue::Type::Real;
}
}  // namespace

bool settingsValuesEqual(const PlistValue& a, const PlistValue& b) {
    // Numbers compare through toReal, so an Integer and a Real holding the same value count as the
    // same setting; any other pair must match exactly.
    if (isNumber(a) && isNumber(b)) return a.toReal() == b.toReal();
    return a == b;
}

SettingsSpecifier::SettingsSpecifier(PlistValue::Dict fields,
                                     std::function<std::string(const std::string&)> localize)
    : fields_(std::move(fields)), localize_(std::move(localize)) {}

const PlistValue& SettingsSpecifier::field(const std::string& name) const {
    // One function-local static serves every absent field, so the returned reference stays valid
    // after the call returns.
    static const PlistValue none;
    auto it = fields_.find(name);
    return it == fields_.end() ? none : it->second;
}

std::string SettingsSpecifier::localized(const std::string& s) const {
    // An empty std::function means the schema has no strings table, and the text passes through
    // unchanged.
    return localize_ ? localize_(s) : s;
}

std::string SettingsSpecifier::type() const {
    return field("Type").toText().value_or("");
}
std::string SettingsSpecifier::key() const {
    return field("Key").toText().value_or("");
}
std::string SettingsSpecifier::title() const {
    return localized(field("Title").toText().value_or(""));
}

// nullopt only when the field is absent (a none value); a present value is copied out whatever its
// type.
std::optional<PlistValue> SettingsSpecifier::defaultValue() const {
    const PlistValue& v = field("DefaultValue");
    if (v.isNone()) return std::nullopt;
    return v;
}

// Falls back to "" when DefaultValue is missing or is not text; defaultBoolValue likewise falls
// back to false.
std::string SettingsSpecifier::defaultStringValue() const {
    return field("DefaultValue").toText().value_or("");
}
bool SettingsSpecifier::defaultBoolValue() const {
    return field("DefaultValue").toBool().value_or(false);
}

std::optional<PlistValue> SettingsSpecifier::trueValue() const {
    const PlistValue& v = field("TrueValue");
    if (v.isNone()) return std::nullopt;
    return v;
}

std::optional<PlistValue> SettingsSpecifier::falseValue() const {
    const PlistValue& v = field("FalseValue");
    if (v.isNone()) return std::nullopt;
    return v;
}

PlistValue::Array SettingsSpecifier::values() const {
    // A copy of the Values array, or empty when the field is missing or is not an array.
    if (const auto* a = field("Values").array()) return *a;
    return {};
}

std::vector<std::string> SettingsSpecifier::titles() const {
    std::vector<std::string> out;
    if (const auto* a = field("Titles").array())
        for (const PlistValue& t : *a) out.push_back(localized(t.toText().value_or("")));
    return out;
}

std::optional<std::string> SettingsSpecifier::titleForCurrentValue(const PlistValue& value) const {
    PlistValue::Array vals = values();
    std::vector<std::string> names = titles();
    // Lists of different lengths cannot be paired by position. Example: Values [1, 2, 3] with
    // Titles [A, B] gives nullopt even for the value 1.
    if (vals.size() != names.size()) return std::nullopt;
    for (size_t i = 0; i < vals.size(); ++i)
        if (settingsValuesEqual(vals[i], value)) return names[i];
    return std::nullopt;
}

float SettingsSpecifier::minimumValue() const {
    // A missing bound reads as 0, so a slider schema with neither bound gives the range 0..0.
    return static_cast<float>(field("MinimumValue").toReal().value_or(0));
}
float SettingsSpecifier::maximumValue() const {
    return static_cast<float>(field("MaximumValue").toReal().value_or(0));
}
std::string SettingsSpecifier::minimumValueImage() const {
    return field("MinimumValueImage").toText().value_or("");
}
std::string SettingsSpecifier::maximumValueImage() const {
    return field("MaximumValueImage").toText().value_or("");
}
bool SettingsSpecifier::isSecure() const {
    return field("IsSecure").toBool().value_or(false);
}

KeyboardType SettingsSpecifier::keyboardType() const {
    std::string t = field("KeyboardType").toText().value_or("");
    if (t == "NumbersAndPunctuation") return KeyboardType::NumbersAndPunctuation;
    if (t == "NumberPad") return KeyboardType::NumberPad;
    if (t == "URL") return KeyboardType::URL;
    if (t == "EmailAddress") return KeyboardType::EmailAddress;
    return KeyboardType::Default;  // "Alphabet" and anything unknown
}

TextAutocapitalizationType SettingsSpecifier::autocapitalizationType() const {
    // Absent or unrecognised text gives None here, not a platform default.
    std::string t = field("AutocapitalizationType").toText().value_or("");
    if (t == "Sentences") return TextAutocapitalizationType::Sentences;
    if (t == "Words") return TextAutocapitalizationType::Words;
    if (t == "AllCharacters") return TextAutocapitalizationType::AllCharacters;
    return TextAutocapitalizationType::None;
}

TextAutocorrectionType SettingsSpecifier::autocorrectionType() const {
    // Only the exact texts "Yes" and "No" override the default autocorrection.
    std::string t = field("AutocorrectionType").toText().value_or("");
    if (t == "Yes") return TextAutocorrectionType::Yes;
    if (t == "No") return TextAutocorrectionType::No;
    return TextAutocorrectionType::Default;
}

std::string SettingsSpecifier::file() const {
    return field("File").toText().value_or("");
}

}  // namespace tdl
