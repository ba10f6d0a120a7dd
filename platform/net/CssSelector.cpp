/*
 * Parses a subset of CSS selectors into one flat list of compounds and matches it against Gumbo
 * element trees. The subset covers type and universal selectors, ids, classes, attribute tests,
 * descendant and child combinators, and comma-separated groups. Each group is a run of compounds
 * from one marked first to one marked last, and each compound depends on the one before it.
 * Matching walks from the outermost ancestor down, and for each element step() computes two
 * bitsets with one bit per compound. matched means the compound holds at this element with
 * everything to its left satisfied; reached means it holds here or at some ancestor. matches()
 * runs this along one element's ancestor chain, and selectBelow() runs it over a whole subtree.
 */
#include "platform/net/CssSelector.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {

// Template nodes carry element data in Gumbo too, so they count as elements.
bool isElement(const GumboNode* n) {
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Every byte from 0x80 up counts, so UTF-8 letters in identifiers pass through unchanged.
bool isIdentChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c >= 0x80;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned long hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned long>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned long>(c - 'a' + 10);
    return static_cast<unsigned long>(c - 'A' + 10);
}

// Null, surrogates and values above U+10FFFF become U+FFFD. For example, 0xE9 is below 0x800 and
// gives the two bytes 0xC3 0xA9.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Recursive-descent reader over the selector text; every read either
// consumes what it recognises or reports failure.
class Reader {
  public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool atEnd() const { return pos_ >= s_.size(); }
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }
    // At the end, peek() returns '\0', so accept('\0') still fails there.
    bool accept(char c) {
        if (peek() != c || atEnd()) return false;
        ++pos_;
        return true;
    }
    size_t skipSpace() {
        size_t start = pos_;
        while (!atEnd() && isSpace(s_[pos_])) ++pos_;
        return pos_ - start;
    }

    // A backslash escape after the backslash: hex code point or a literal character.
    bool readEscape(std::string& out) {
        // A backslash at the end of the text or before a newline is not an escape.
        if (atEnd() || s_[pos_] == '\n') return false;
        if (isHex(s_[pos_])) {
            unsigned long cp = 0;
            int n = 0;
            // Reads at most six hex digits, and one whitespace character after them ends the
            // escape and is consumed: "\31 23" reads as "123".
            while (!atEnd() && n < 6 && isHex(s_[pos_])) {
                cp = cp * 16 + hexValue(s_[pos_]);
                ++pos_;
                ++n;
            }
            if (!atEnd() && isSpace(s_[pos_])) ++pos_;
            appendUtf8(out, cp);
            return true;
        }
        out += s_[pos_++];
        return true;
    }

    std::optional<std::string> readIdent() {
        std::string out;
        size_t start = pos_;
        while (!atEnd()) {
            char c = s_[pos_];
            if (c == '\\') {
                ++pos_;
                if (!readEscape(out)) return std::nullopt;
            } else if (isIdentChar(static_cast<unsigned char>(c))) {
                out += c;
                ++pos_;
            } else {
                break;
            }
        }
        if (pos_ == start) return std::nullopt;
        // An identifier may not start with a digit, nor with a hyphen and a digit.
        char first = s_[start];
        // The check looks at the raw text, so a leading digit written as an escape, as in "#\31
        // 23" for the id "123", is accepted.
        if (first >= '0' && first <= '9') return std::nullopt;
        if (first == '-' && start + 1 < s_.size() && s_[start + 1] >= '0' && s_[start + 1] <= '9')
            return std::nullopt;
        return out;
    }

    // Called with pos_ on the opening quote; the string ends at the same kind of quote.
    std::optional<std::string> readString() {
        char quote = s_[pos_++];
        std::string out;
        while (!atEnd()) {
            char c = s_[pos_++];
            if (c == quote) return out;
            if (c == '\\') {
                // A backslash followed by a newline continues the string and adds nothing; a bare
                // newline or a missing closing quote fails.
                if (!atEnd() && s_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
                if (!readEscape(out)) return std::nullopt;
            } else if (c == '\n') {
                return std::nullopt;
            } else {
                out += c;
            }
        }
        return std::nullopt;
    }

    // Unquoted attribute values are taken leniently: everything up to
    // whitespace or ']' (so [width=100] and [href=/a] work as people expect).
    std::optional<std::string> readBareValue() {
        std::string out;
        while (!atEnd() && !isSpace(s_[pos_]) && s_[pos_] != ']' && s_[pos_] != '"' && s_[pos_] != '\'') {
            if (s_[pos_] == '\\') {
                ++pos_;
                if (!readEscape(out)) return std::nullopt;
            } else {
                out += s_[pos_++];
            }
        }
        if (out.empty()) return std::nullopt;
        return out;
    }

  private:
    std::string_view s_;
    size_t pos_ = 0;
};

// Compares whitespace-separated tokens exactly, case included; an empty token never matches.
bool hasClassToken(std::string_view list, std::string_view token) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isSpace(list[i])) ++i;
        size_t start = i;
        while (i < list.size() && !isSpace(list[i])) ++i;
        if (i > start && list.substr(start, i - start) == token) return true;
    }
    return false;
}

// Attribute names are lowercased before comparing, so name must already be lowercase, as parse()
// stores it.
const char* attributeValue(const GumboNode* el, const std::string& name) {
    const GumboVector& attrs = el->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        if (asciiLower(a->name) == name) return a->value;
    }
    return nullptr;
}

}  // namespace

// Known tags use Gumbo's normalized name; unknown ones are narrowed from the original tag text to
// the name. Both are lowercased to compare with a selector's lowercased type.
std::string CssSelector::tagNameOf(const GumboNode* node) {
    if (!isElement(node)) return "";
    const GumboElement& e = node->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN) return asciiLower(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    if (!piece.data) return "";
    return asciiLower(std::string_view(piece.data, piece.length));
}

std::optional<CssSelector> CssSelector::parse(std::string_view text) {
    Reader r(text);
    CssSelector sel;

    // Reads an optional type or '*', then any number of #id, .class and [attr] parts into c.
    // Returns false on a malformed part, or when nothing at all was read.
    auto readCompound = [&r](Compound& c) -> bool {
        bool any = false;
        if (r.accept('*')) {
            any = true;
        } else if (isIdentChar(static_cast<unsigned char>(r.peek())) || r.peek() == '\\') {
            auto ident = r.readIdent();
            if (!ident) return false;
            c.type = asciiLower(*ident);
            any = true;
        }
        for (;;) {
            if (r.accept('#')) {
                // An id may start with a digit in HTML, but CSS wants it escaped; follow CSS.
                auto ident = r.readIdent();
                if (!ident) return false;
                c.ids.push_back(*ident);
            } else if (r.accept('.')) {
                auto ident = r.readIdent();
                if (!ident) return false;
                c.classes.push_back(*ident);
            } else if (r.accept('[')) {
                r.skipSpace();
                auto name = r.readIdent();
                if (!name) return false;
                Attribute a;
                a.name = asciiLower(*name);
                r.skipSpace();
                // A bare [name], with no operator, ends here.
                if (!r.accept(']')) {
                    using Op = Attribute::Op;
                    // For two-character operators, the first character picks the test and '=' must
                    // follow, as in "^=" for Prefix; anything else, such as "!=", fails the parse.
                    char c0 = r.peek();
                    if (r.accept('=')) {
                        a.op = Op::Equals;
                    } else {
                        switch (c0) {
                            case '~':
                                a.op = Op::Includes;
                                break;
                            case '^':
                                a.op = Op::Prefix;
                                break;
                            case '$':
                                a.op = Op::Suffix;
                                break;
                            case '*':
                                a.op = Op::Contains;
                                break;
                            case '|':
                                a.op = Op::DashMatch;
                                break;
                            default:
                                return false;
                        }
                        r.accept(c0);
                        if (!r.accept('=')) return false;
                    }
                    r.skipSpace();
                    std::optional<std::string> value;
                    if (r.peek() == '"' || r.peek() == '\'')
                        value = r.readString();
                    else
                        value = r.readBareValue();
                    if (!value) return false;
                    a.value = *value;
                    r.skipSpace();
                    if (!r.accept(']')) return false;
                }
                c.attributes.push_back(std::move(a));
            } else {
                break;
            }
            any = true;
        }
        return any;
    };

    r.skipSpace();
    for (;;) {
        Compound first;
        if (!readCompound(first)) return std::nullopt;
        // first and last mark where each comma group begins and ends in the flat list; step()
        // ignores the compound before a first one.
        first.first = true;
        sel.compounds_.push_back(std::move(first));
        for (;;) {
            size_t spaces = r.skipSpace();
            // A comma or the end of the text closes the group; whitespace before it was already
            // skipped.
            if (r.atEnd() || r.peek() == ',') break;
            Compound next;
            if (r.accept('>')) {
                r.skipSpace();
                next.childOfPrevious = true;
            } else if (spaces == 0) {
                return std::nullopt;
            }
            if (!readCompound(next)) return std::nullopt;
            sel.compounds_.push_back(std::move(next));
            // Caps the total number of compounds across all groups; it is checked again after the
            // loop so that a group of one compound is counted too.
            if (sel.compounds_.size() > kMaxCompounds) return std::nullopt;
        }
        sel.compounds_.back().last = true;
        if (sel.compounds_.size() > kMaxCompounds) return std::nullopt;
        if (r.atEnd()) break;
        // After a comma another group must follow, so a trailing comma makes readCompound fail on
        // the next pass.
        r.accept(',');
        r.skipSpace();
    }
    return sel;
}

bool CssSelector::matchesCompound(const Compound& c, const GumboNode* el) {
    if (!c.type.empty() && tagNameOf(el) != c.type) return false;
    for (const auto& id : c.ids) {
        // Each id part must equal the whole id attribute, case included, so "#a#b" matches nothing
        // unless a and b are the same.
        const char* v = attributeValue(el, "id");
        if (!v || id != v) return false;
    }
    for (const auto& cls : c.classes) {
        const char* v = attributeValue(el, "class");
        if (!v || !hasClassToken(v, cls)) return false;
    }
    using Op = Attribute::Op;
    for (const auto& a : c.attributes) {
        const char* raw = attributeValue(el, a.name);
        if (!raw) return false;
        std::string_view v(raw);
        std::string_view want(a.value);
        bool ok = false;
        switch (a.op) {
            case Op::Exists:
                ok = true;
                break;
            case Op::Equals:
                ok = v == want;
                break;
            case Op::Includes:
                // Works like a class list: the wanted word must be non-empty, contain no
                // whitespace, and be one of the value's whitespace-separated tokens.
                ok = !want.empty() && std::none_of(want.begin(), want.end(), isSpace) &&
                     hasClassToken(v, want);
                break;
            case Op::Prefix:
                // An empty wanted value never matches for ^=, $= and *=.
                ok = !want.empty() && v.substr(0, want.size()) == want;
                break;
            case Op::Suffix:
                ok = !want.empty() && v.size() >= want.size() && v.substr(v.size() - want.size()) == want;
                break;
            case Op::Contains:
                ok = !want.empty() && v.find(want) != std::string_view::npos;
                break;
            case Op::DashMatch:
                // Matches the whole value, or the value followed by '-': [lang|=en] matches "en"
                // and "en-US".
                ok = v == want ||
                     (v.size() > want.size() && v.substr(0, want.size()) == want && v[want.size()] == '-');
                break;
        }
        if (!ok) return false;
    }
    return true;
}

namespace {

bool bitAt(const uint64_t* bits, size_t i) {
    return (bits[i / 64] >> (i % 64)) & 1u;
}

}  // namespace

// Given the parent's bitsets (all zero for the outermost element), sets matched and reached for
// el, each w = words() 64-bit words long.
void CssSelector::step(const uint64_t* parentMatched, const uint64_t* parentReached, const GumboNode* el,
                       uint64_t* matched, uint64_t* reached) const {
    const size_t w = words();
    std::fill(matched, matched + w, 0);
    for (size_t i = 0; i < compounds_.size(); ++i) {
        const Compound& c = compounds_[i];
        // The parts to the left must already hold for the parent (child
        // combinator) or for some ancestor (descendant combinator).
        bool leftHolds =
            c.first || (c.childOfPrevious ? bitAt(parentMatched, i - 1) : bitAt(parentReached, i - 1));
        // Example for "div p" on <div><span><p>: bit 0 is matched at div and carried in reached
        // through span, so at p compound 1 sees parentReached bit 0 and matches.
        if (leftHolds && matchesCompound(c, el)) matched[i / 64] |= uint64_t(1) << (i % 64);
    }
    // reached keeps every compound matched at this element or any ancestor, which a descendant
    // combinator needs at any depth.
    for (size_t k = 0; k < w; ++k) reached[k] = parentReached[k] | matched[k];
}

// True when the last compound of any group matched here, meaning some comma group matches the
// element.
bool CssSelector::selectorMatched(const uint64_t* matched) const {
    for (size_t i = 0; i < compounds_.size(); ++i)
        if (compounds_[i].last && bitAt(matched, i)) return true;
    return false;
}

bool CssSelector::matches(const GumboNode* element) const {
    if (!isElement(element)) return false;
    std::vector<const GumboNode*> chain;
    // The chain climbs parent links until it reaches a non-element, such as the document node, so
    // its back is the outermost element.
    for (const GumboNode* n = element; isElement(n); n = n->parent) chain.push_back(n);
    const size_t w = words();
    // Each vector holds matched, then reached. parent starts all zero for the outermost element,
    // and after each swap it holds the state just computed.
    std::vector<uint64_t> parent(2 * w, 0), here(2 * w, 0);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        step(parent.data(), parent.data() + w, *it, here.data(), here.data() + w);
        parent.swap(here);
    }
    return selectorMatched(parent.data());
}

std::vector<const GumboNode*> CssSelector::selectBelow(const GumboNode* root) const {
    std::vector<const GumboNode*> found;
    // An empty compound list, which parse() never produces, finds nothing.
    if (!root || compounds_.empty()) return found;
    const size_t w = words();
    const size_t slot = 2 * w;  // matched, then reached
    // The state of root, its ancestors included; then one slot per depth below it.
    std::vector<uint64_t> states(slot, 0);
    {
        // The root's own state comes from its ancestors, as in matches(); a document root leaves
        // it all zero. The root itself is never added to found.
        std::vector<const GumboNode*> chain;
        for (const GumboNode* n = root; isElement(n); n = n->parent) chain.push_back(n);
        std::vector<uint64_t> here(slot, 0);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            step(states.data(), states.data() + w, *it, here.data(), here.data() + w);
            states.swap(here);
        }
    }
    // Explicit stack: pages can nest deeper than the call stack likes.
    std::vector<std::pair<const GumboNode*, size_t>> stack;
    auto pushChildren = [&stack](const GumboNode* n, size_t depth) {
        const GumboVector* kids = nullptr;
        if (n->type == GUMBO_NODE_DOCUMENT)
            kids = &n->v.document.children;
        else if (isElement(n))
            kids = &n->v.element.children;
        if (!kids) return;
        // Children are pushed last to first so that they pop in document order; non-element
        // children are skipped when popped.
        for (unsigned i = kids->length; i > 0; --i)
            stack.emplace_back(static_cast<const GumboNode*>(kids->data[i - 1]), depth);
    };
    pushChildren(root, 1);
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (!isElement(n)) continue;
        // Depth first in document order: the slot above is always this element's parent.
        if (states.size() < (depth + 1) * slot) states.resize((depth + 1) * slot);
        const uint64_t* parent = states.data() + (depth - 1) * slot;
        uint64_t* here = states.data() + depth * slot;
        step(parent, parent + w, n, here, here + w);
        if (selectorMatched(here)) found.push_back(n);
        pushChildren(n, depth + 1);
    }
    return found;
}

}  // namespace tdl
