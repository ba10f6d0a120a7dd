// Images from any server (favicons, icons): decoding must end without crash.
#include <cstdint>
#include <string_view>

#include "platform/ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = tdl::Image::fromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (image) (void)image->size();
    return 0;
}
