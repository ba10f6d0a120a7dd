#pragma once
// The authorisation of a linked cloud-storage account: the OAuth 2 tokens and
// the account they belong to. Kept in the secret store only, as one JSON text.
#include <optional>
#include <string>
#include <string_view>

namespace tdl {

struct CloudStorageTokens {
    std::string accessToken;
    std::string refreshToken;  // "" when the service gave none
    std::string accountId;
    double expiresAt = 0;  // seconds since 1970; 0 when unknown

    bool operator==(const CloudStorageTokens&) const = default;

    std::string toJSON() const;
    // nullopt unless the text holds at least an access token and an account.
    static std::optional<CloudStorageTokens> fromJSON(std::string_view text);
};

}  // namespace tdl
