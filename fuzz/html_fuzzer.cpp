// A page from any site and a selector from the host list (the first line of
// the input): parsing and every query must end quickly without crash.
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "platform/net/Html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tdl::fuzz::FuzzInput in(data, size);
    std::string_view selector = in.line();
    tdl::Html doc = tdl::Html::parse(in.rest());
    auto found = doc.select(selector);
    for (const auto& e : found) {
        (void)e.tagName();
        (void)e.attributes();
        (void)e.select(selector);
    }
    (void)doc.root().textContent();
    (void)doc.selectFirst("form input[name]");
    return 0;
}
