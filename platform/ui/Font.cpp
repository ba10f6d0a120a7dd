/*
 * Approximate font logic for headless layout. withName reads bold and italic from substrings of a
 * face name, and familyName strips one known style suffix. The two sizeOfText overloads measure
 * text with the fixed per-code-point width and line height from the header: the first splits lines
 * only at newlines, the second also wraps words to a width. Both count characters with utf8Length.
 */
#include "platform/ui/Font.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tdl {

size_t utf8Length(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {
// Style suffixes after the family name, longest first.
const char* const kStyleSuffixes[] = {
    "-BoldItalicMT", "-BoldObliqueMT", "-BoldItalic",    "-BoldOblique",    "-BoldMT", "-ItalicMT",
    "-Bold",         "-Italic",        "-Oblique",       "-Medium",         "-Light",  "-Regular",
    "-Roman",        "-UltraLight",    "-CondensedBold", "-CondensedBlack", "MT"};
}  // namespace

// The tests are case-insensitive substring matches anywhere in the name. Any name containing
// "bold", "black" or "heavy" is bold, and any containing "italic" or "oblique" is italic.
Font Font::withName(std::string_view name, double size) {
    std::string n(name);
    std::string lower = n;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    bool bold = lower.find("bold") != std::string::npos || lower.find("black") != std::string::npos ||
                lower.find("heavy") != std::string::npos;
    bool italic = lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
    // The flags were computed first, so an empty name yields Helvetica, regular and upright.
    if (n.empty()) n = "Helvetica";
    return Font(n, size, bold ? Weight::Bold : Weight::Regular, italic);
}

Font Font::systemFont(double size) {
    return Font("Helvetica", size, Weight::Regular, false);
}
Font Font::boldSystemFont(double size) {
    return Font("Helvetica-Bold", size, Weight::Bold, false);
}
Font Font::italicSystemFont(double size) {
    return Font("Helvetica-Oblique", size, Weight::Regular, true);
}

std::string Font::familyName() const {
    std::string_view n = name_;
    // The first suffix that matches wins, and only that one is removed, so longer suffixes must
    // come before their tails. Example: "Helvetica-BoldOblique" gives "Helvetica".
    for (const char* suffix : kStyleSuffixes)
        if (std::string_view(n).ends_with(suffix))
            return std::string(n.substr(0, n.size() - std::string_view(suffix).size()));
    return std::string(n);
}

Font Font::withSize(double size) const {
    Font f = *this;
    f.size_ = size;
    return f;
}

Size Font::sizeOfText(std::string_view text) const {
    // Empty text measures 0 by 0, not one empty line.
    if (text.empty()) return {0, 0};
    size_t widest = 0;
    int lines = 0;
    size_t start = 0;
    // Example: "ab\ncde" gives lines "ab" and "cde", widest 3, 2 lines. At size 10 regular that is
    // 16.5 by 24. A trailing newline adds one empty line.
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        widest = std::max(widest, utf8Length(line));
        ++lines;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return {double(widest) * characterWidth(), lines * lineHeight()};
}

Size Font::sizeOfText(std::string_view text, double maxWidth, int maxLines) const {
    if (text.empty()) return {0, 0};
    double cw = characterWidth();
    // perLine counts characters per line. size_t(-1) means unbounded when maxWidth or the
    // character width is not positive, and the floor of 1 keeps a very narrow width making
    // progress. Example: maxWidth 100 at size 10 regular (width 5.5) gives 18.
    size_t perLine = maxWidth > 0 && cw > 0 ? std::max<size_t>(1, size_t(maxWidth / cw)) : size_t(-1);
    // Count wrapped lines: words go on a line while they fit; a longer word is broken.
    std::vector<size_t> lineLengths;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view para =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        size_t current = 0;
        bool any = false;
        size_t pos = 0;
        // The <= also takes the empty word after a trailing space, and an empty paragraph still
        // passes through once.
        while (pos <= para.size()) {
            size_t sp = para.find(' ', pos);
            std::string_view word =
                para.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos);
            size_t len = utf8Length(word);
            // need includes the single space that joins the word to the line.
            size_t need = current == 0 ? len : current + 1 + len;
            if (need <= perLine) {
                current = need;
            } else {
                if (current > 0 || any) lineLengths.push_back(current);
                while (len > perLine) {
                    lineLengths.push_back(perLine);
                    len -= perLine;
                }
                current = len;
            }
            any = true;
            if (sp == std::string_view::npos) break;
            pos = sp + 1;
        }
        // Each paragraph ends its last line even when empty, so "\n" counts 2 lines.
        lineLengths.push_back(current);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    size_t lines = lineLengths.size();
    // The widest line is taken only over the lines kept after the maxLines cap.
    if (maxLines > 0) lines = std::min(lines, size_t(maxLines));
    size_t widest = 0;
    for (size_t i = 0; i < lines; ++i) widest = std::max(widest, lineLengths[i]);
    // Width is capped at maxWidth when that is positive; 1e12 stands for no cap.
    return {std::min(double(widest) * cw, maxWidth > 0 ? maxWidth : 1e12), double(lines) * lineHeight()};
}

}  // namespace tdl
