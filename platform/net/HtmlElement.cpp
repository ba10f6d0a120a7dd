/*
 * Wraps nodes of a gumbo tree as elements, each holding a shared_ptr that aliases the owner of the
 * whole parsed document, so every child, parent or selector match handed out keeps the tree alive.
 * The accessors read node_->v.element directly, so they rely on the wrapped node being an element
 * or template. textContent walks the subtree itself, while selectIn hands the selector to
 * CssSelector and wraps each node it returns.
 */
#include "platform/net/HtmlElement.h"

#include <gumbo.h>

#include "platform/foundation/Text.h"
#include "platform/net/CssSelector.h"

namespace tdl {

namespace {
// Template nodes carry element data too, so both count. A null pointer, or the document node above
// the root, gives false.
bool isElement(const GumboNode* n) {
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}
}  // namespace

std::string HtmlElement::tagName() const {
    return CssSelector::tagNameOf(node_.get());
}

std::optional<std::string> HtmlElement::attribute(std::string_view name) const {
    // Both sides are lowered, so "HREF" matches "href". The first match in source order wins,
    // which agrees with attributeDictionary.
    std::string want = asciiLower(name);
    const GumboVector& attrs = node_->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        if (asciiLower(a->name) == want) return std::string(a->value);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> HtmlElement::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    const GumboVector& attrs = node_->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        out.emplace_back(a->name, a->value);
    }
    return out;
}

std::map<std::string, std::string> HtmlElement::attributeDictionary() const {
    std::map<std::string, std::string> out;
    for (auto& [k, v] : attributes()) out.emplace(k, v);  // emplace keeps the first
    return out;
}

std::string HtmlElement::textContent() const {
    std::string out;
    // An explicit stack instead of recursion, so a deeply nested tree does not deepen the call
    // stack.
    std::vector<const GumboNode*> stack{node_.get()};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        switch (n->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                out += n->v.text.text;
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboVector& kids = n->v.element.children;
                // Children are pushed last to first so the first child is popped next. For
                // children A, B, C the stack ends with C, B, A, and A comes out first, which keeps
                // document order.
                for (unsigned i = kids.length; i > 0; --i)
                    stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
                break;
            }
            // Comments and any other node kinds add nothing to the text.
            default:
                break;
        }
    }
    return out;
}

std::vector<HtmlElement> HtmlElement::children() const {
    std::vector<HtmlElement> out;
    const GumboVector& kids = node_->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        auto* n = static_cast<const GumboNode*>(kids.data[i]);
        // This is the aliasing constructor: it shares node_'s ownership while pointing at the
        // child.
        if (isElement(n)) out.push_back(HtmlElement(std::shared_ptr<const GumboNode>(node_, n)));
    }
    return out;
}

std::optional<HtmlElement> HtmlElement::parent() const {
    const GumboNode* up = node_->parent;
    // The <html> element's parent is the document node, which is no element, so it gets nullopt.
    if (!isElement(up)) return std::nullopt;
    return HtmlElement(std::shared_ptr<const GumboNode>(node_, up));
}

std::vector<HtmlElement> HtmlElement::selectIn(const std::shared_ptr<const GumboNode>& root,
                                               std::string_view selector) {
    std::vector<HtmlElement> out;
    auto sel = CssSelector::parse(selector);
    // A selector that does not parse gives an empty list rather than an error.
    if (!sel) return out;
    for (const GumboNode* n : sel->selectBelow(root.get()))
        out.push_back(HtmlElement(std::shared_ptr<const GumboNode>(root, n)));
    return out;
}

std::vector<HtmlElement> HtmlElement::select(std::string_view selector) const {
    return selectIn(node_, selector);
}

std::optional<HtmlElement> HtmlElement::selectFirst(std::string_view selector) const {
    // This runs the full selection and then takes the first match, so it costs as much as select.
    auto all = select(selector);
    if (all.empty()) return std::nullopt;
    return all.front();
}

}  // namespace tdl
