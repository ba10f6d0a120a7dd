#pragma once
// A small CSS selector matcher over gumbo trees: type, *, #id, .class,
// [attr], [attr=value] (also ~= ^= $= *= |=), compounds, the descendant and
// child combinators and comma-separated lists. Anything else does not parse,
// nor does a selector of more than kMaxCompounds compound parts in all.
// Matching walks the tree once from the top, carrying for every element which
// parts match it and which match one of its ancestors, so a query costs time
// in proportion to the elements times the parts, whatever the nesting (no
// backtracking over ancestors).
#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdl {

class CssSelector {
  public:
    // nullopt for a selector this matcher does not understand or that is malformed.
    static std::optional<CssSelector> parse(std::string_view text);

    bool matches(const GumboNode* element) const;

    // Elements below root (root itself excluded) that match, in document order,
    // each once. Ancestors above root still count for combinators.
    std::vector<const GumboNode*> selectBelow(const GumboNode* root) const;

    // Lower-case tag name of an element ("" for other nodes).
    static std::string tagNameOf(const GumboNode* node);

    static constexpr size_t kMaxCompounds = 256;

  private:
    struct Attribute {
        enum class Op { Exists, Equals, Includes, Prefix, Suffix, Contains, DashMatch };
        std::string name;  // lower case
        Op op = Op::Exists;
        std::string value;
    };
    struct Compound {
        std::string type;  // lower case; "" matches any element
        std::vector<std::string> ids;
        std::vector<std::string> classes;
        std::vector<Attribute> attributes;
        bool childOfPrevious = false;  // combinator to the compound before: '>' instead of ' '
        bool first = false;            // the leftmost compound of its selector (no combinator)
        bool last = false;             // the rightmost: an element matching it matches the selector
    };

    static bool matchesCompound(const Compound& c, const GumboNode* element);
    size_t words() const { return (compounds_.size() + 63) / 64; }
    // The state of element from its parent's: for each compound whether it
    // matches element (matched) and whether it matches element or an ancestor
    // (reached). Each is words() words; the parent's are zero at the top.
    void step(const uint64_t* parentMatched, const uint64_t* parentReached, const GumboNode* element,
              uint64_t* matched, uint64_t* reached) const;
    bool selectorMatched(const uint64_t* matched) const;

    // Every compound of every selector of the list, left to right.
    std::vector<Compound> compounds_;
};

}  // namespace tdl
