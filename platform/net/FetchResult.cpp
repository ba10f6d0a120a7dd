#include "platform/net/FetchResult.h"

#include <glib.h>

#include <cerrno>
#include <memory>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {

bool isUtf8Name(const std::string& cs) {
    return cs.empty() || cs == "utf-8" || cs == "utf8";
}

std::string makeValidUtf8(std::string_view bytes) {
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
    std::unique_ptr<gchar, decltype(&g_free)> fixed(
        g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), g_free);
    return fixed ? std::string(fixed.get()) : std::string();
}

// U+0000 is kept (a charset may map a byte to it); glib counts it as invalid.
std::string makeValidKeepingNul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (;;) {
        size_t nul = text.find('\0', start);
        out += makeValidUtf8(text.substr(start, nul == std::string_view::npos ? nul : nul - start));
        if (nul == std::string_view::npos) break;
        out += '\0';
        start = nul + 1;
    }
    return out;
}

// Browsers read these labels as windows-1252, which pages labelled
// ISO-8859-1 rely on for quotes and dashes in 0x80-0x9F.
std::string iconvName(const std::string& cs) {
    if (cs == "iso-8859-1" || cs == "iso8859-1" || cs == "latin1" || cs == "l1" || cs == "us-ascii" ||
        cs == "ascii" || cs == "cp1252")
        return "WINDOWS-1252";
    return cs;
}

// <meta charset="x"> or <meta http-equiv=... content="...; charset=x"> near the top of a page.
std::string metaCharset(std::string_view body) {
    std::string head = asciiLower(body.substr(0, 2048));
    size_t pos = 0;
    while ((pos = head.find("<meta", pos)) != std::string::npos) {
        size_t end = head.find('>', pos);
        if (end == std::string::npos) break;
        std::string_view tag(head.data() + pos, end - pos);
        size_t cs = tag.find("charset=");
        if (cs != std::string::npos) {
            std::string_view rest = tag.substr(cs + 8);
            while (!rest.empty() && (rest.front() == '"' || rest.front() == '\'' || rest.front() == ' '))
                rest.remove_prefix(1);
            size_t n = 0;
            while (n < rest.size() &&
                   (g_ascii_isalnum(rest[n]) || rest[n] == '-' || rest[n] == '_' || rest[n] == ':'))
                ++n;
            if (n > 0) return std::string(rest.substr(0, n));
        }
        pos = end;
    }
    return "";
}

}  // namespace

std::optional<std::string> FetchResult::header(std::string_view name) const {
    std::string want = asciiLower(name);
    for (const auto& [k, v] : headers)
        if (asciiLower(k) == want) return v;
    return std::nullopt;
}

std::string FetchResult::mimeTypeOf(std::string_view contentType) {
    size_t semi = contentType.find(';');
    return asciiLower(trimWhitespace(contentType.substr(0, semi)));
}

std::string FetchResult::charsetOf(std::string_view contentType) {
    size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = contentType.substr(pos + 1);
        size_t next = rest.find(';');
        std::string_view param = trimWhitespace(rest.substr(0, next));
        size_t eq = param.find('=');
        if (eq != std::string_view::npos && asciiLower(trimWhitespace(param.substr(0, eq))) == "charset") {
            std::string_view value = trimWhitespace(param.substr(eq + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return asciiLower(trimWhitespace(value));
        }
        pos = next == std::string_view::npos ? next : pos + 1 + next;
    }
    return "";
}

std::string FetchResult::mimeType() const {
    return mimeTypeOf(header("Content-Type").value_or(""));
}

std::string FetchResult::charset() const {
    return charsetOf(header("Content-Type").value_or(""));
}

std::string FetchResult::text() const {
    std::string cs = charset();
    if (cs.empty() && mimeType() == "text/html" &&
        !g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr))
        cs = metaCharset(body);
    return decodeText(body, cs);
}

std::string FetchResult::decodeText(std::string_view bytes, std::string_view charset) {
    std::string cs = asciiLower(trimWhitespace(charset));
    if (isUtf8Name(cs)) return makeValidUtf8(bytes);
    GIConv cd = g_iconv_open("UTF-8", iconvName(cs).c_str());
    if (cd == reinterpret_cast<GIConv>(-1)) return makeValidUtf8(bytes);  // unknown label: best guess

    std::string out;
    out.reserve(bytes.size());
    char buffer[4096];
    // iconv wants non-const input; it does not write through it.
    auto* in = const_cast<gchar*>(bytes.data());
    gsize inLeft = bytes.size();
    bool flushing = false;
    for (;;) {
        gchar* outPtr = buffer;
        gsize outLeft = sizeof buffer;
        gsize r = flushing ? g_iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                           : g_iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r != static_cast<gsize>(-1)) {
            if (flushing) break;
            flushing = true;  // input done: let stateful encodings return to their initial state
            continue;
        }
        if (err == E2BIG) continue;
        if (flushing) break;
        out += "\xEF\xBF\xBD";
        if (err == EINVAL) {  // a sequence cut off at the end of the input
            inLeft = 0;
            flushing = true;
            continue;
        }
        // A byte that is not valid in this charset: replace it and go on after it.
        ++in;
        --inLeft;
    }
    g_iconv_close(cd);
    // iconv reads some labels as UTF-8 itself (any spelling glibc folds to it)
    // and then passes sequences beyond Unicode through unchanged.
    return makeValidKeepingNul(out);
}

}  // namespace tdl
