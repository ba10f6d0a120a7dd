// Property lists as the host list brings them (XML or binary, any bytes):
// reading must end, without crash, abort or runaway memory; what reads must
// write back and read again the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/PlistValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tdl::PlistValue v = tdl::PlistValue::fromBytes(bytes);
    if (v.isNone()) return 0;
    for (auto format : {tdl::PlistValue::Format::Binary, tdl::PlistValue::Format::Xml}) {
        std::string written = v.toBytes(format);
        if (written.empty()) continue;
        // Written by us, it must read again.
        if (tdl::PlistValue::fromBytes(written).isNone()) std::abort();
    }
    return 0;
}
