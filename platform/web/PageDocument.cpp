/*
 * Parses the page's HTML once, in the constructor, into a gumbo tree held by the private Output,
 * and answers every later query by walking that tree. Helpers in the anonymous namespace do the
 * walking: serialize and serializeChildren rebuild markup for outerHTML and innerHTML, collectText
 * joins text for textContent and title, and collectElements gathers matches in document order for
 * elementsByTagName. Tag names always go through tagName, so known and unknown tags compare in
 * lower case. Only resolvedAttribute needs the document's url, to make an attribute value
 * absolute.
 */
#include "platform/web/PageDocument.h"

#include <gumbo.h>
#include <strings.h>

#include <algorithm>
#include <cctype>

#include "platform/foundation/URL.h"

namespace tdl {

// Keeps gumbo types out of the header. The destructor frees the tree with the same default options
// used to parse it, and skips a null result from a failed parse.
struct PageDocument::Output {
    GumboOutput* output = nullptr;
    ~Output() {
        if (output) gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

namespace {

// Template nodes count as elements because gumbo gives them element data too, so v.element may be
// read for both types; every helper checks this before touching v.element.
bool isElement(const GumboNode* n) {
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}

// Looks only at direct children, not deeper descendants, and returns the first match; a null or
// non-element parent gives null.
const GumboNode* childElement(const GumboNode* parent, GumboTag tag) {
    if (!isElement(parent)) return nullptr;
    const GumboVector& kids = parent->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        auto* k = static_cast<const GumboNode*>(kids.data[i]);
        if (isElement(k) && k->v.element.tag == tag) return k;
    }
    return nullptr;
}

// Void elements get only an opening tag from serialize and an empty innerHTML.
bool isVoid(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_AREA:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_COL:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_PARAM:
        case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK:
        case GUMBO_TAG_WBR:
            return true;
        default:
            return false;
    }
}

// Children of these are written as they are, without escaping.
bool isRawText(GumboTag t) {
    // Escaping here would change the code itself: script text "a < b" would come out as "a &lt;
    // b".
    switch (t) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_NOSCRIPT:
            return true;
        default:
            return false;
    }
}

// Text mode escapes only < and >, attribute mode only the double quote, and both turn & into &amp;
// and the two-byte UTF-8 no-break space into &nbsp;, consuming both bytes. Example: 'a<b & "c"'
// gives 'a&lt;b &amp; "c"' as text and 'a<b &amp; &quot;c&quot;' as an attribute value.
void escape(std::string& out, std::string_view text, bool attributeMode) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            ++i;
        } else if (attributeMode && c == '"')
            out += "&quot;";
        else if (!attributeMode && c == '<')
            out += "&lt;";
        else if (!attributeMode && c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

// Declared ahead because serialize and serializeChildren call each other.
void serializeChildren(std::string& out, const GumboNode* node);

// Writes a node and, for elements, its whole subtree. Element and template nodes leave the switch
// and are written by the code after it. Every attribute is written as name="value", even when the
// value is empty, so <input disabled> comes back as <input disabled="">.
void serialize(std::string& out, const GumboNode* node) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            serializeChildren(out, node);
            return;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE: {
            const GumboNode* parent = node->parent;
            if (isElement(parent) && isRawText(parent->v.element.tag))
                out += node->v.text.text;
            else
                escape(out, node->v.text.text, false);
            return;
        }
        case GUMBO_NODE_CDATA:
            out += "<![CDATA[";
            out += node->v.text.text;
            out += "]]>";
            return;
        case GUMBO_NODE_COMMENT:
            out += "<!--";
            out += node->v.text.text;
            out += "-->";
            return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            break;
    }
    std::string tag = PageDocument::tagName(node);
    out += '<';
    out += tag;
    const GumboVector& attrs = node->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        out += ' ';
        out += a->name;
        out += "=\"";
        escape(out, a->value, true);
        out += '"';
    }
    out += '>';
    GumboTag t = node->v.element.tag;
    // A void element has no children and no closing tag.
    if (isVoid(t)) return;
    serializeChildren(out, node);
    out += "</";
    out += tag;
    out += '>';
}

// A document keeps its children in v.document and an element in v.element; reading the wrong union
// member would walk unrelated memory, so the type picks which one.
void serializeChildren(std::string& out, const GumboNode* node) {
    const GumboVector& kids =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) serialize(out, static_cast<const GumboNode*>(kids.data[i]));
}

// Comments add nothing; a document node also adds nothing, since it is neither text nor an
// element.
void collectText(std::string& out, const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
        out += node->v.text.text;
        return;
    }
    if (!isElement(node)) return;
    const GumboVector& kids = node->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) collectText(out, static_cast<const GumboNode*>(kids.data[i]));
}

// Depth-first pre-order: each child is tested before its own children are visited, which yields
// document order, and the start node itself is never tested. Lengths are compared before
// strncasecmp so "b" cannot match "br" as a prefix; "P" matches <p>.
void collectElements(std::vector<const GumboNode*>& out, const GumboNode* node, std::string_view name) {
    const GumboVector* kids = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT)
        kids = &node->v.document.children;
    else if (isElement(node))
        kids = &node->v.element.children;
    if (!kids) return;
    for (unsigned i = 0; i < kids->length; ++i) {
        auto* k = static_cast<const GumboNode*>(kids->data[i]);
        if (!isElement(k)) continue;
        if (name == "*") {
            out.push_back(k);
        } else {
            std::string tag = PageDocument::tagName(k);
            if (tag.size() == name.size() && strncasecmp(tag.data(), name.data(), name.size()) == 0)
                out.push_back(k);
        }
        collectElements(out, k, name);
    }
}

}  // namespace

// Parsing reads source_, not html, because html has already been moved into source_ by then;
// source_ is declared before output_, so it is filled first and outlives the tree.
PageDocument::PageDocument(std::string html, std::string url)
    : source_(std::move(html)), url_(std::move(url)), output_(std::make_unique<Output>()) {
    output_->output = gumbo_parse_with_options(&kGumboDefaultOptions, source_.data(), source_.size());
}

PageDocument::~PageDocument() = default;

// Null when the parse produced no output, and then head(), body() and title() find nothing.
const PageDocument::Node* PageDocument::documentElement() const {
    return output_->output ? output_->output->root : nullptr;
}

const PageDocument::Node* PageDocument::head() const {
    return childElement(documentElement(), GUMBO_TAG_HEAD);
}

const PageDocument::Node* PageDocument::body() const {
    return childElement(documentElement(), GUMBO_TAG_BODY);
}

// Uses the first <title> anywhere below <html>. Leading white space is dropped because space is
// set only once out has text, and trailing white space because a space is written only before a
// following character: "  Hello \n  World  " becomes "Hello World".
std::string PageDocument::title() const {
    auto titles = elementsByTagName(documentElement(), "title");
    if (titles.empty()) return "";
    std::string t = textContent(titles.front());
    // Collapse white space, as a browser's document.title does.
    std::string out;
    bool space = false;
    for (char c : t) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

std::vector<const PageDocument::Node*> PageDocument::elementsByTagName(const Node* root,
                                                                       std::string_view name) {
    std::vector<const GumboNode*> out;
    if (root) collectElements(out, root, name);
    return out;
}

// Known tags take gumbo's normalised name; unknown ones take the name from the source text, which
// gumbo_tag_from_original_text narrows from the whole tag to just its name. Non-elements give "".
std::string PageDocument::tagName(const Node* element) {
    if (!isElement(element)) return "";
    const GumboElement& e = element->v.element;
    std::string name;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(e.tag);
    } else {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        name.assign(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    }
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::string PageDocument::outerHTML(const Node* node) {
    std::string out;
    if (node) serialize(out, node);
    return out;
}

// A document node gives "" here, while outerHTML of a document serialises all its children.
std::string PageDocument::innerHTML(const Node* node) {
    std::string out;
    if (isElement(node) && !isVoid(node->v.element.tag)) serializeChildren(out, node);
    return out;
}

std::string PageDocument::textContent(const Node* node) {
    std::string out;
    if (node) collectText(out, node);
    return out;
}

// The name is copied because gumbo_get_attribute needs a NUL-terminated string. A present but
// empty attribute gives "", not nullopt.
std::optional<std::string> PageDocument::attribute(const Node* element, std::string_view name) {
    if (!isElement(element)) return std::nullopt;
    std::string key(name);
    const GumboAttribute* a = gumbo_get_attribute(&element->v.element.attributes, key.c_str());
    if (!a) return std::nullopt;
    return std::string(a->value);
}

// Gives nullopt only when the attribute is absent; when either the document url or the value fails
// to parse, the raw value is returned unchanged.
std::optional<std::string> PageDocument::resolvedAttribute(const Node* element, std::string_view name) const {
    auto value = attribute(element, name);
    if (!value) return value;
    if (auto base = URL::parse(url_)) {
        if (auto abs = URL::parse(*value, *base)) return abs->absoluteString();
    }
    return value;
}

}  // namespace tdl
