#pragma once
// One row of a settings schema (an entry of PreferenceSpecifiers): its type,
// user-defaults key, title, default and the fields of each row type.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "platform/ui/TextField.h"

namespace tdl {

// Row types of the schema.
inline constexpr const char* kPSGroupSpecifier = "PSGroupSpecifier";
inline constexpr const char* kPSToggleSwitchSpecifier = "PSToggleSwitchSpecifier";
inline constexpr const char* kPSMultiValueSpecifier = "PSMultiValueSpecifier";
inline constexpr const char* kPSTitleValueSpecifier = "PSTitleValueSpecifier";
inline constexpr const char* kPSTextFieldSpecifier = "PSTextFieldSpecifier";
inline constexpr const char* kPSSliderSpecifier = "PSSliderSpecifier";
inline constexpr const char* kPSChildPaneSpecifier = "PSChildPaneSpecifier";
inline constexpr const char* kSBKOpenURLSpecifier = "SBKOpenURLSpecifier";

// Whether two stored values are the same setting: numbers (booleans
// included) compare by value, everything else exactly.
bool settingsValuesEqual(const PlistValue& a, const PlistValue& b);

class SettingsSpecifier {
  public:
    // localize: the schema's strings table (identity when absent).
    explicit SettingsSpecifier(PlistValue::Dict fields,
                               std::function<std::string(const std::string&)> localize = {});

    const PlistValue::Dict& fields() const { return fields_; }
    const PlistValue& field(const std::string& name) const;

    std::string type() const;
    std::string key() const;
    // Localised.
    std::string title() const;
    std::optional<PlistValue> defaultValue() const;
    std::string defaultStringValue() const;
    bool defaultBoolValue() const;
    std::optional<PlistValue> trueValue() const;
    std::optional<PlistValue> falseValue() const;
    PlistValue::Array values() const;
    // Localised.
    std::vector<std::string> titles() const;
    // The title shown for a value: the Titles entry where Values holds it;
    // nullopt when it is not among Values or the lists differ in length.
    std::optional<std::string> titleForCurrentValue(const PlistValue& value) const;
    float minimumValue() const;
    float maximumValue() const;
    std::string minimumValueImage() const;
    std::string maximumValueImage() const;
    bool isSecure() const;
    KeyboardType keyboardType() const;
    TextAutocapitalizationType autocapitalizationType() const;
    TextAutocorrectionType autocorrectionType() const;
    // The child pane's schema file, or the address of an open-address row.
    std::string file() const;

  private:
    std::string localized(const std::string& s) const;
    PlistValue::Dict fields_;
    std::function<std::string(const std::string&)> localize_;
};

}  // namespace tdl
