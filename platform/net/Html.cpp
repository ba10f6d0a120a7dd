#include "platform/net/Html.h"

#include <gumbo.h>

#include <cctype>
#include <initializer_list>
#include <string>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {
// The parse output points into the source text, so both live together.
struct ParsedDocument {
    std::string source;
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = nullptr;
    ~ParsedDocument() {
        if (output) gumbo_destroy_output(&options, output);
    }
};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':';
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (name == n) return true;
    return false;
}

// Elements that never hold others, and elements whose end tags may be left
// out (a new one ends the one before): neither makes the tree deeper.
bool neverNests(std::string_view name) {
    return oneOf(name, {"area",     "base",  "basefont", "bgsound",  "br",      "col",   "embed", "frame",
                        "hr",       "image", "img",      "input",    "keygen",  "link",  "meta",  "param",
                        "source",   "track", "wbr",      "p",        "li",      "dt",    "dd",    "option",
                        "optgroup", "tr",    "td",       "th",       "thead",   "tbody", "tfoot", "rb",
                        "rt",       "rtc",   "rp",       "colgroup", "caption", "html",  "head",  "body"});
}

// Elements whose content is text up to their end tag.
bool holdsRawText(std::string_view name) {
    return oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// what in lower case.
size_t findNoCase(std::string_view s, std::string_view what, size_t from) {
    for (size_t i = from; i + what.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && lowerAscii(s[i + k]) == what[k]) ++k;
        if (k == what.size()) return i;
    }
    return std::string_view::npos;
}

}  // namespace

size_t Html::lengthWithinNesting(std::string_view text, size_t maxNesting) {
    size_t depth = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        i = lt + 1;
        if (text.compare(lt, 4, "<!--") == 0) {
            size_t e = text.find("-->", lt + 4);
            i = e == std::string_view::npos ? n : e + 3;
            continue;
        }
        bool closing = i < n && text[i] == '/';
        if (closing) ++i;
        if (i >= n || !std::isalpha(static_cast<unsigned char>(text[i]))) {
            if (!closing && i < n && (text[i] == '!' || text[i] == '?')) {
                size_t e = text.find('>', i);
                i = e == std::string_view::npos ? n : e + 1;
            }
            continue;  // not a tag: text
        }
        size_t nameStart = i;
        while (i < n && isNameChar(text[i])) ++i;
        std::string name = asciiLower(text.substr(nameStart, i - nameStart));
        // The end of the tag, outside quoted attribute values.
        char quote = 0;
        while (i < n && (quote || text[i] != '>')) {
            if (quote && text[i] == quote)
                quote = 0;
            else if (!quote && (text[i] == '"' || text[i] == '\''))
                quote = text[i];
            ++i;
        }
        bool selfClosing = i < n && i > nameStart && text[i - 1] == '/';
        i = i < n ? i + 1 : n;
        if (neverNests(name)) continue;
        if (closing) {
            if (depth > 0) --depth;
            continue;
        }
        if (name == "plaintext") break;  // the rest is text
        if (holdsRawText(name)) {
            size_t e = findNoCase(text, "</" + name, i);
            i = e == std::string_view::npos ? n : e;
            continue;
        }
        // "<x/>" ends at once in SVG and MathML, which HTML elements do not.
        if (selfClosing && gumbo_tag_enum(name.c_str()) == GUMBO_TAG_UNKNOWN) continue;
        if (++depth > maxNesting) return lt;
    }
    return n;
}

Html Html::parse(std::string_view text) {
    auto doc = std::make_shared<ParsedDocument>();
    doc->source.assign(text.substr(0, lengthWithinNesting(text, kMaxNesting)));
    // gumbo keeps a copy of the open elements with every parse error: a page
    // of unclosed tags would cost memory in the square of its size. Nothing
    // here reads the errors.
    doc->options.max_errors = 0;
    doc->output = gumbo_parse_with_options(&doc->options, doc->source.data(), doc->source.size());
    const GumboNode* documentNode = doc->output->document;
    return Html(std::shared_ptr<const GumboNode>(doc, documentNode));
}

HtmlElement Html::root() const {
    const GumboNode* doc = document_.get();
    // gumbo always creates the root element, whatever the input.
    const GumboNode* rootNode = nullptr;
    const GumboVector& kids = doc->v.document.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        auto* n = static_cast<const GumboNode*>(kids.data[i]);
        if (n->type == GUMBO_NODE_ELEMENT) rootNode = n;
    }
    return HtmlElement(std::shared_ptr<const GumboNode>(document_, rootNode));
}

std::vector<HtmlElement> Html::select(std::string_view selector) const {
    return HtmlElement::selectIn(document_, selector);
}

std::optional<HtmlElement> Html::selectFirst(std::string_view selector) const {
    auto all = select(selector);
    if (all.empty()) return std::nullopt;
    return all.front();
}

}  // namespace tdl
