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
    // U+0000 is a character too (a charset may map a byte to it); glib's check stops at it.
    size_t start = 0;
    while (start <= text.size()) {
        size_t nul = text.find('\0', start);
        size_t end = nul == std::string::npos ? text.size() : nul;
        if (!g_utf8_validate(text.data() + start, static_cast<gssize>(end - start), nullptr)) std::abort();
        start = end + 1;
    }
    return 0;
}
