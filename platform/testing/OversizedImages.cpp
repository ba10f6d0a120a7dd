#include "platform/testing/OversizedImages.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "platform/ui/Image.h"

namespace tdl::test {

namespace {

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The IHDR chunk's data: one bit per pixel, grey; deflate, no filter method,
// no interlacing.
std::string ihdr(int width, int height) {
    std::string header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header += std::string("\x01\x00\x00\x00\x00", 5);
    return header;
}

}  // namespace

std::string pngHeaderClaiming(int width, int height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr(width, height));
    // Decoders take the header as read when the first data chunk starts.
    chunk(png, "IDAT", "");
    return png;
}

std::string pngClaiming(int width, int height) {
    const std::string header = ihdr(width, height);
    // Rows of a filter byte and width/8 bytes, all zero, compressed row by row.
    const size_t rowBytes = 1 + (size_t(width) + 7) / 8;
    std::vector<unsigned char> row(rowBytes, 0), out(64 * 1024);
    std::string idat;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : uInt(rowBytes);
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

std::string jpegClaiming(int width, int height) {
    auto image = Image::fromRGBA(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0x80));
    std::string jpeg = image ? image->jpegData(0.9) : std::string();
    // The baseline frame header: FF C0, length, precision, height, width.
    const size_t sof = jpeg.find("\xff\xc0");
    if (sof == std::string::npos || sof + 9 > jpeg.size()) return {};
    jpeg[sof + 5] = char((height >> 8) & 0xff);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char((width >> 8) & 0xff);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

}  // namespace tdl::test
