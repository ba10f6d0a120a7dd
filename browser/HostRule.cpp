/*
 * Reads one site rule from a property-list dictionary and answers questions about it. Each key is
 * taken only when it has the expected type, and a default is used otherwise. appliesTo decides
 * from substrings whether a tapped address qualifies. postFields picks each form field from a
 * numbered part of the address or from its default value.
 */
#include "browser/HostRule.h"

#include "browser/TextReplace.h"
#include "platform/foundation/Text.h"

namespace tdl {

namespace {

// Only a string counts as text; a number or any other type gives nullopt.
std::optional<std::string> textOf(const PlistValue& v) {
    if (const std::string* s = v.string()) return *s;
    return std::nullopt;
}

// Anything but an array gives an empty list. An array gives one slot per entry, nullopt where the
// entry is malformed: [{first:"a",second:"b"},{first:"a"}] gives [("a","b"), nullopt].
std::vector<std::optional<HostRule::Pair>> pairsOf(const PlistValue& v, const char* a, const char* b) {
    std::vector<std::optional<HostRule::Pair>> out;
    const PlistValue::Array* list = v.array();
    if (!list) return out;
    for (const PlistValue& entry : *list) {
        auto first = textOf(entry[a]);
        auto second = textOf(entry[b]);
        if (entry.dict() && first && second)
            out.emplace_back(HostRule::Pair{*first, *second});
        else
            out.emplace_back(std::nullopt);
    }
    return out;
}

}  // namespace

HostRule HostRule::from(const PlistValue& rule) {
    HostRule r;
    if (!rule.dict()) return r;
    r.canBeMp4 = rule["canBeMp4"].toBool().value_or(false);
    r.hasWord = textOf(rule["hasWord"]);
    r.reqPost = rule["reqPost"].toBool().value_or(false);
    if (const PlistValue::Array* keys = rule["postKeys"].array()) {
        for (const PlistValue& entry : *keys) {
            auto key = textOf(entry["key"]);
            if (!entry.dict() || !key) continue;
            PostKey k{*key, std::nullopt, std::nullopt};
            const PlistValue& loc = entry["loc"];
            // Either an integer or a real is taken as the index; any other type leaves loc unset.
            if (loc.type() == PlistValue::Type::Integer || loc.type() == PlistValue::Type::Real)
                k.loc = loc.toInteger();
            k.defValue = textOf(entry["defValue"]);
            r.postKeys.push_back(std::move(k));
        }
    }
    r.hasRandom = rule["hasRandom"].toBool().value_or(false);
    // A missing or non-string form_id becomes "".
    r.formId = textOf(rule["form_id"]).value_or("");
    r.packed = rule["packed"].toBool().value_or(false);
    r.packedKeys = pairsOf(rule["packedKeys"], "first", "second");
    r.urlSubstrings = pairsOf(rule["urlSubstrings"], "first", "second");
    // Unlike packedKeys and urlSubstrings, malformed replacement entries are dropped here rather
    // than kept as empty slots.
    for (const auto& pair : pairsOf(rule["stripStrings"], "string", "withString"))
        if (pair) r.stripStrings.push_back(*pair);
    return r;
}

bool HostRule::appliesTo(const std::string& address) const {
    auto has = [&address](const char* s) { return address.find(s) != std::string::npos; };
    // An address holding neither ".mp4" nor ".m4v" qualifies at once. "x.com/v.mp4" fails unless
    // canBeMp4 or the word matches, but "x.com/get.php?f=v.mp4" passes through ".php".
    bool o = !has(".mp4") && !has(".m4v");
    if (canBeMp4) o = true;
    // An empty word is no word: it would be "contained" in every address.
    if (hasWord && !hasWord->empty() && has(hasWord->c_str())) o = true;
    return o || has(".htm") || has(".php") || has(".asp");
}

std::vector<std::string> HostRule::addressParts(const std::string& address) {
    return splitAt(replaceAll(address, "http://", ""), "/");
}

std::vector<std::pair<std::string, std::string>> HostRule::postFields(const std::string& address) const {
    std::vector<std::pair<std::string, std::string>> fields;
    const auto parts = addressParts(address);
    for (const PostKey& k : postKeys) {
        // loc wins over defValue. A key whose loc is out of range adds nothing and does not fall
        // back to its default. With the parts above, loc 2 gives "42".
        if (k.loc) {
            // A negative or too large index adds nothing.
            if (*k.loc >= 0 && *k.loc < static_cast<int64_t>(parts.size()))
                fields.emplace_back(k.key, parts[static_cast<size_t>(*k.loc)]);
        } else if (k.defValue) {
            // A key with neither loc nor defValue adds no field.
            fields.emplace_back(k.key, *k.defValue);
        }
    }
    return fields;
}

}  // namespace tdl
