// Addresses from pages, links and other programs: parsing, resolving against
// a base and the string helpers that read them must end without crash.
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tdl::fuzz::FuzzInput in(data, size);
    std::string_view first = in.line();
    std::string_view second = in.rest();
    if (auto url = tdl::URL::parse(first)) {
        (void)url->path();
        (void)url->lastPathComponent();
        (void)url->pathExtension();
        (void)tdl::URL::parse(second, *url);
    }
    (void)tdl::URL::percentDecode(second);
    (void)tdl::URL::percentEncodePath(second);
    (void)tdl::decodeFromPercentEscapeString(second);
    (void)tdl::ensureHasHTTPPrefix(first);
    return 0;
}
