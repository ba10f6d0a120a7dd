#pragma once
// A small CSS selector matcher over gumbo trees: type, *, #id, .class,
// [attr], [attr=value] (also ~= ^= $= *= |=), compounds, the descendant and
// child combinators and comma-separated lists. Anything else does not parse.
#include <gumbo.h>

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
    };
    using Complex = std::vector<Compound>;

    static bool matchesCompound(const Compound& c, const GumboNode* element);
    static bool matchesComplex(const Complex& cx, size_t index, const GumboNode* element);

    std::vector<Complex> alternatives_;
};

}  // namespace tdl
