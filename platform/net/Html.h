#pragma once
// An HTML document parsed with gumbo (HTML5 rules, so any text parses),
// queried with CSS selectors (see CssSelector for what is understood).
// gumbo walks the open elements for every tag, so a page nested thousands
// deep costs time in the square of its size: the text is parsed up to the
// tag where elements would nest deeper than kMaxNesting (as browsers, which
// stop nesting there too, pages do not go near it).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HtmlElement.h"

namespace tdl {

class Html {
  public:
    static constexpr size_t kMaxNesting = 512;

    // Never fails: malformed markup is repaired the way browsers do.
    static Html parse(std::string_view text);
    // How much of text to parse: all of it, or up to the tag that would open
    // an element more than maxNesting deep (counted as the tags say, void
    // elements and those with optional end tags aside).
    static size_t lengthWithinNesting(std::string_view text, size_t maxNesting);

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
