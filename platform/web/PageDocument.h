#pragma once
// A loaded page as a parsed HTML5 tree (gumbo), with the serialisation and
// look-ups that page scripts use: outerHTML/innerHTML, text content,
// getElementsByTagName.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace tdl {

class PageDocument {
  public:
    using Node = GumboInternalNode;

    // url is the document's address (relative src/href resolve against it).
    PageDocument(std::string html, std::string url);
    ~PageDocument();
    PageDocument(const PageDocument&) = delete;
    PageDocument& operator=(const PageDocument&) = delete;

    const std::string& url() const { return url_; }
    const std::string& source() const { return source_; }

    const Node* documentElement() const;  // <html>
    const Node* head() const;
    const Node* body() const;
    std::string title() const;

    // Elements below root (root itself excluded) in document order whose tag
    // name matches, ignoring case; "*" matches every element.
    static std::vector<const Node*> elementsByTagName(const Node* root, std::string_view name);

    static std::string tagName(const Node* element);  // lower case
    static std::string outerHTML(const Node* node);
    static std::string innerHTML(const Node* node);
    static std::string textContent(const Node* node);
    static std::optional<std::string> attribute(const Node* element, std::string_view name);
    // An attribute holding an address, made absolute against the document.
    std::optional<std::string> resolvedAttribute(const Node* element, std::string_view name) const;

  private:
    struct Output;
    std::string source_;
    std::string url_;
    std::unique_ptr<Output> output_;
};

}  // namespace tdl
