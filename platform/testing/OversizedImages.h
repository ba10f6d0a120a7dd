#pragma once
// Image files whose headers claim far more pixels than the bytes that follow
// would suggest: the kind a hostile peer places in the download folder.
#include <string>

namespace tdl::test {

// A whole, valid PNG of width x height black pixels (one bit each, so the
// file stays small: 30000 x 30000 is about 110 KB).
std::string pngClaiming(int width, int height);
// The start of a PNG: its signature, a header saying width x height (one bit
// per pixel) and an empty data chunk. Decoding it can only fail; whether it is
// refused for its size shows before that.
std::string pngHeaderClaiming(int width, int height);
// A real 16 x 16 JPEG whose frame header says width x height.
std::string jpegClaiming(int width, int height);

}  // namespace tdl::test
