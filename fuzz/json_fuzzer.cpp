// The remote settings as the maker's server (or anyone on the way) sends
// them: the first line is the Content-Type, the rest the body.
#include <cstdint>
#include <nlohmann/json.hpp>

#include "app/RemoteSettings.h"
#include "fuzz/FuzzInput.h"
#include "platform/net/JsonRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tdl::fuzz::FuzzInput in(data, size);
    tdl::FetchResult result;
    result.status = 200;
    result.headers.emplace_back("Content-Type", std::string(in.line()));
    result.body = std::string(in.rest());
    std::optional<nlohmann::json> document;
    if (!tdl::JsonRequest::evaluate(result, document))
        (void)tdl::RemoteSettings::fromDocument(document ? &*document : nullptr);
    return 0;
}
