/*
 * Stores the tokens as one JSON object and reads them back, accepting the result only when both an
 * access token and an account id are present.
 */
#include "platform/services/CloudStorageTokens.h"

#include <nlohmann/json.hpp>

namespace tdl {

std::string CloudStorageTokens::toJSON() const {
    nlohmann::json j = {{"access_token", accessToken},
                        {"refresh_token", refreshToken},
                        {"account_id", accountId},
                        {"expires_at", expiresAt}};
    return j.dump();
}

std::optional<CloudStorageTokens> CloudStorageTokens::fromJSON(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // A key that is missing or not a string reads as empty.
    auto text_of = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    CloudStorageTokens t;
    t.accessToken = text_of("access_token");
    t.refreshToken = text_of("refresh_token");
    t.accountId = text_of("account_id");
    // An expires_at that is missing or not a number leaves 0, meaning unknown.
    if (auto it = j.find("expires_at"); it != j.end() && it->is_number()) t.expiresAt = it->get<double>();
    if (t.accessToken.empty() || t.accountId.empty()) return std::nullopt;
    return t;
}

}  // namespace tdl
