#pragma once
// An HTML document parsed with gumbo (HTML5 rules, so any text parses),
// queried with CSS selectors (see CssSelector for what is understood).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HtmlElement.h"

namespace tdl {

class Html {
  public:
    // Never fails: malformed markup is repaired the way browsers do.
    static Html parse(std::string_view text);

    // The <html> element (always present after parsing).
    HtmlElement root() const;
    // Matching elements in document order, each once; an invalid selector gives none.
    std::vector<HtmlElement> select(std::string_view selector) const;
    std::optional<HtmlElement> selectFirst(std::string_view selector) const;

  private:
    explicit Html(std::shared_ptr<const GumboInternalNode> document) : document_(std::move(document)) {}
    std::shared_ptr<const GumboInternalNode> document_;
};

}  // namespace tdl
