/*
 * Header lookup and replacement that ignore case over a case-sensitive map, and a reader for
 * form-encoded bodies that splits on '&' and '=' and decodes each part.
 */
#include "platform/web/WebRequest.h"

#include <strings.h>

namespace tdl {

std::optional<std::string> WebRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

void WebRequest::setHeader(const std::string& name, std::string value) {
    // Removes at most one entry whose name matches ignoring case, so the new value is stored under
    // the caller's spelling: setting "content-type" replaces an existing "Content-Type".
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0) {
            headers.erase(it);
            break;
        }
    }
    headers[name] = std::move(value);
}

std::optional<WebRequest::FormFields> WebRequest::formFields() const {
    if (auto type = header("Content-Type")) {
        // Drops parameters and surrounding blanks, so " Application/X-WWW-Form-URLencoded ;
        // charset=utf-8" is compared as its bare type, ignoring case; with no Content-Type header
        // at all the body is still read.
        std::string essence = type->substr(0, type->find(';'));
        const auto first = essence.find_first_not_of(" \t");
        const auto last = essence.find_last_not_of(" \t");
        essence = first == std::string::npos ? "" : essence.substr(first, last - first + 1);
        if (strcasecmp(essence.c_str(), "application/x-www-form-urlencoded") != 0) return std::nullopt;
    }
    auto decode = [](std::string s) {
        // '+' becomes a space before percent-decoding, so an encoded %2B is not touched by this
        // step.
        for (auto& c : s)
            if (c == '+') c = ' ';
        return URL::percentDecode(s);
    };
    FormFields fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t amp = body.find('&', start);
        if (amp == std::string::npos) amp = body.size();
        std::string pair = body.substr(start, amp - start);
        // Empty pairs, as in "a=1&&b" or after a trailing '&', are skipped; "flag" without '='
        // gives an empty value.
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string::npos)
                fields.emplace_back(decode(pair), "");
            else
                fields.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
        start = amp + 1;
    }
    return fields;
}

}  // namespace tdl
