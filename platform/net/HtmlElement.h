#pragma once
// One element of a parsed HTML document (see Html). Cheap to copy; keeps the
// document it belongs to alive.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct GumboInternalNode;

namespace tdl {

class HtmlElement {
  public:
    // Lower-case tag name ("a", "div", "my-widget").
    std::string tagName() const;
    // The value of an attribute (name case-insensitive, entities decoded); nullopt when absent.
    std::optional<std::string> attribute(std::string_view name) const;
    // All attributes in source order.
    std::vector<std::pair<std::string, std::string>> attributes() const;
    // All attributes by name; for a repeated name the first one wins, as in the DOM.
    std::map<std::string, std::string> attributeDictionary() const;
    // The text of every text node below, in document order (script and style text included).
    std::string textContent() const;
    // Child elements in order (text and comments skipped).
    std::vector<HtmlElement> children() const;
    std::optional<HtmlElement> parent() const;

    // Elements below this one matching a CSS selector, in document order.
    // Ancestors above this element still count for combinators, as in the DOM.
    // An invalid selector matches nothing.
    std::vector<HtmlElement> select(std::string_view selector) const;
    std::optional<HtmlElement> selectFirst(std::string_view selector) const;

    bool operator==(const HtmlElement& o) const { return node_ == o.node_; }

  private:
    friend class Html;
    explicit HtmlElement(std::shared_ptr<const GumboInternalNode> node) : node_(std::move(node)) {}
    static std::vector<HtmlElement> selectIn(const std::shared_ptr<const GumboInternalNode>& root,
                                             std::string_view selector);

    // Aliases the document's ownership, so the tree lives while any element does.
    std::shared_ptr<const GumboInternalNode> node_;
};

}  // namespace tdl
