#include "platform/net/Html.h"

#include <gumbo.h>

namespace tdl {

namespace {
// The parse output points into the source text, so both live together.
struct ParsedDocument {
    std::string source;
    GumboOutput* output = nullptr;
    ~ParsedDocument() {
        if (output) gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};
}  // namespace

Html Html::parse(std::string_view text) {
    auto doc = std::make_shared<ParsedDocument>();
    doc->source.assign(text);
    doc->output = gumbo_parse_with_options(&kGumboDefaultOptions, doc->source.data(), doc->source.size());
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
