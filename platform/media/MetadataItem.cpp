/*
 * Filters metadata item lists by key or by primary language, copying each match into a new list in
 * input order.
 */
#include "platform/media/MetadataItem.h"

#include "platform/foundation/Text.h"

namespace tdl {

namespace {
std::string primaryLanguage(std::string_view tag) {
    // Cuts at the first '-', '_', '.' or '@': "fr-CA" gives "fr" and "en_GB.UTF-8" gives "en"; a
    // tag with none of them stays whole.
    size_t end = tag.find_first_of("-_.@");
    return asciiLower(tag.substr(0, end));
}
}  // namespace

std::vector<MetadataItem> MetadataItem::itemsWithKey(const std::vector<MetadataItem>& items,
                                                     std::string_view key, std::string_view keySpace) {
    std::vector<MetadataItem> out;
    for (const auto& item : items) {
        // In the common key space only commonKey is compared, so items without one never match;
        // otherwise the key space must match and a numeric key never matches.
        bool match = keySpace == KeySpaceCommon
                         ? item.commonKey && *item.commonKey == key
                         : item.keySpace == keySpace && std::holds_alternative<std::string>(item.key) &&
                               std::get<std::string>(item.key) == key;
        if (match) out.push_back(item);
    }
    return out;
}

std::vector<MetadataItem> MetadataItem::itemsWithLanguage(const std::vector<MetadataItem>& items,
                                                          std::string_view languageIdentifier) {
    std::vector<MetadataItem> out;
    std::string wanted = primaryLanguage(languageIdentifier);
    // An identifier such as "-US" has no primary language and matches nothing.
    if (wanted.empty()) return out;
    for (const auto& item : items) {
        if (!item.extendedLanguageTag.empty() && primaryLanguage(item.extendedLanguageTag) == wanted)
            out.push_back(item);
    }
    return out;
}

}  // namespace tdl
