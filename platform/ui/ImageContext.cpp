/*
 * Offers an offscreen ARGB32 Cairo surface, sized in points times a scale, with a GraphicsContext
 * drawing on it. Its pixels can be read one at a time, turned into an Image, or written as a PNG.
 * Cairo stores premultiplied pixels, so image() divides the colour channels by alpha to get the
 * straight RGBA that Image keeps.
 */
#include "platform/ui/ImageContext.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/Image.h"

namespace tdl {

namespace {
// Rounds up to whole pixels; the small epsilon keeps a float error such as 15.0000000002 from
// becoming 16. 10.5 points at scale 2 gives 21. NaN, infinite and non-positive results give 0, and
// large ones are capped at 32767.
int pixels(double points, double scale) {
    double v = std::ceil(points * scale - 1e-9);
    return v > 0 && std::isfinite(v) ? static_cast<int>(std::min(v, 32767.0)) : 0;
}
}  // namespace

ImageContext::ImageContext(Size size, double scale)
    : width_(pixels(size.width, scale > 0 ? scale : 1.0)),
      height_(pixels(size.height, scale > 0 ? scale : 1.0)),
      scale_(scale > 0 ? scale : 1.0) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_surface_set_device_scale(surface_, scale_, scale_);
    cairo_t* cr = cairo_create(surface_);
    // The GraphicsContext takes its own reference to cr, so the local one is released right away.
    context_ = std::make_unique<GraphicsContext>(cr);
    cairo_destroy(cr);
}

ImageContext::~ImageContext() {
    // The context goes first, so it restores and releases its cairo_t while the surface still
    // exists.
    context_.reset();
    cairo_surface_destroy(surface_);
}

uint32_t ImageContext::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // A native-endian ARGB32 word with premultiplied colour; coordinates outside the surface give
    // 0.
    return reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x];
}

std::shared_ptr<Image> ImageContext::image() const {
    if (width_ <= 0 || height_ <= 0) return nullptr;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint8_t* out = rgba.data() + size_t(y) * size_t(width_) * 4;
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            auto straight = [a](uint32_t c) -> uint8_t {
                // Undoes the premultiplication with rounding. For example a = 128 and c = 64 gives
                // (16320 + 64) / 128 = 128. Fully transparent pixels become 0.
                return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
            };
            out[x * 4 + 0] = straight((p >> 16) & 0xff);
            out[x * 4 + 1] = straight((p >> 8) & 0xff);
            out[x * 4 + 2] = straight(p & 0xff);
            out[x * 4 + 3] = static_cast<uint8_t>(a);
        }
    }
    return Image::fromRGBA(width_, height_, std::move(rgba), scale_);
}

bool ImageContext::writePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<Image> ImageContext::render(Size size, double scale,
                                            const std::function<void(GraphicsContext&)>& draw) {
    ImageContext bitmap(size, scale);
    if (draw) {
        // A context of its own, so that open states and layers are closed before reading.
        GraphicsContext g(bitmap.context().cairo());
        // g is destroyed at the end of this block, before bitmap.image() reads the pixels.
        draw(g);
    }
    return bitmap.image();
}

}  // namespace tdl
