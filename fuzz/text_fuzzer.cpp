// Page bodies in any charset the server names (first line: the Content-Type):
// decoding to UTF-8 must end without crash and give valid UTF-8.
#include <glib.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/net/FetchResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tdl::fuzz::FuzzInput in(data, size);
    tdl::FetchResult result;
    result.status = 200;
    result.headers.emplace_back("Content-Type", std::string(in.line()));
    result.body = std::string(in.rest());
    std::string text = result.text();
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) std::abort();
    return 0;
}
