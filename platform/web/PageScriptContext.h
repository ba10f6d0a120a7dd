#pragma once
// Runs page scripts for the headless engine in an embedded ECMAScript
// interpreter (duktape) with a small read-only page environment: window,
// navigator, location and a document whose elements serialise from the
// loaded page. One context per loaded document; globals persist between
// evaluations on the same document, as in a real page.
#include <functional>
#include <string>
#include <string_view>

struct duk_hthread;

namespace tdl {

class PageDocument;

class PageScriptContext {
  public:
    // document is not owned and must outlive the context; userAgent is asked
    // whenever a script reads navigator.userAgent.
    PageScriptContext(const PageDocument& document, std::function<std::string()> userAgent);
    ~PageScriptContext();
    PageScriptContext(const PageScriptContext&) = delete;
    PageScriptContext& operator=(const PageScriptContext&) = delete;

    // The script's completion value as text: strings as they are, numbers and
    // booleans converted as String() would; anything else, and any error, "".
    std::string evaluate(std::string_view script);

    const PageDocument& document() const { return document_; }
    std::string userAgent() const { return userAgent_ ? userAgent_() : std::string(); }

  private:
    void installEnvironment();
    const PageDocument& document_;
    std::function<std::string()> userAgent_;
    duk_hthread* ctx_ = nullptr;
};

}  // namespace tdl
