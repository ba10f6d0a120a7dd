#pragma once
// Configuration values from resources/Config.plist (server addresses, service
// keys, special hosts, pages). An empty or missing value means "not configured".
#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"

namespace tdl::Config {

std::string value(std::string_view key);  // "" when absent
bool isConfigured(std::string_view key);  // non-empty
const PlistValue& all();
// Tests: replace or reload the values.
void set(std::string_view key, std::string value);
void reload();

}  // namespace tdl::Config
