#include "browser/TextReplace.h"

namespace tdl {

std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(search, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + search.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string substringBetweenMarkers(std::string_view source, std::string_view first,
                                    std::string_view second) {
    size_t a = source.find(first);
    if (a == std::string_view::npos) return "";
    size_t b = source.find(second, a);
    if (b == std::string_view::npos) return "";
    return std::string(source.substr(a, b + second.size() - a));
}

}  // namespace tdl
