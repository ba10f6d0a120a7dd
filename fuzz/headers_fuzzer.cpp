// Response header fields from any server ("Name: value" lines, the first
// line the URL): the probe's response, its suggested file name and the
// header-value readers must end without crash, and the name must be usable.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/net/HttpHeaderValue.h"
#include "platform/net/URLResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tdl::fuzz::FuzzInput in(data, size);
    std::string url(in.line());
    tdl::HttpHeaders headers;
    while (!in.empty()) {
        std::string_view line = in.line();
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 1));
        (void)tdl::HttpHeaderValue::parameter(line, "filename");
        (void)tdl::HttpHeaderValue::parameter(line, "realm", ",");
        (void)tdl::HttpHeaderValue::contentRange(line.substr(colon + 1));
    }
    auto response = tdl::URLResponse::http(url, 200, headers);
    std::string name = response.suggestedFilename();
    // A name that cannot be created, or that leaves the folder, is a fault.
    if (name.empty() || name.size() > tdl::URLResponse::kMaxFilenameBytes || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
        !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        std::abort();
    return 0;
}
