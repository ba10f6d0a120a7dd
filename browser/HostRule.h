#pragma once
// A site rule of the host list: when it applies to a tapped address, how the
// page is fetched (GET, or a form POST with fixed fields, address parts or a
// page form's inputs), and how the media address is cut out of it (marker
// pairs, an optional packed script, replacements).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace tdl {

struct HostRule {
    struct PostKey {
        std::string key;
        std::optional<int64_t> loc;
        std::optional<std::string> defValue;
    };
    using Pair = std::pair<std::string, std::string>;

    bool canBeMp4 = false;
    std::optional<std::string> hasWord;
    bool reqPost = false;
    std::vector<PostKey> postKeys;
    bool hasRandom = false;
    std::string formId;
    bool packed = false;
    // first/second marker pairs; an entry missing either text cuts to "".
    std::vector<std::optional<Pair>> packedKeys;
    std::vector<std::optional<Pair>> urlSubstrings;
    // string -> withString replacements.
    std::vector<Pair> stripStrings;

    // Keys of the wrong type count as absent; never throws.
    static HostRule from(const PlistValue& rule);

    // Whether the rule applies to the tapped address.
    bool appliesTo(const std::string& address) const;
    // The form fields for the address (postKeys with loc or defValue).
    std::vector<std::pair<std::string, std::string>> postFields(const std::string& address) const;

    // The address with every "http://" removed, split at every "/".
    static std::vector<std::string> addressParts(const std::string& address);
};

}  // namespace tdl
