#pragma once
// An off-screen bitmap to draw into: Cairo's premultiplied ARGB (32-bit
// native-endian pixels, alpha first in the word) at a given scale, turned into
// an Image when done. Drawn content views render here headless for tests.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/ui/GraphicsContext.h"

namespace tdl {

class Image;

class ImageContext {
  public:
    // A transparent bitmap of size points at scale pixels per point (each
    // side rounded up to whole pixels).
    explicit ImageContext(Size size, double scale = 1.0);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    GraphicsContext& context() { return *context_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }

    // The pixel as Cairo keeps it: 0xAARRGGBB, colour premultiplied by alpha;
    // 0 outside the bitmap.
    uint32_t pixel(int x, int y) const;
    // A straight-RGBA image of what is drawn so far (nullptr for an empty bitmap).
    std::shared_ptr<Image> image() const;
    bool writePng(const std::string& path) const;

    // Draws with draw into a new bitmap and returns its image.
    static std::shared_ptr<Image> render(Size size, double scale,
                                         const std::function<void(GraphicsContext&)>& draw);

  private:
    int width_ = 0, height_ = 0;
    double scale_ = 1.0;
    cairo_surface_t* surface_ = nullptr;
    std::unique_ptr<GraphicsContext> context_;
};

}  // namespace tdl
