#pragma once
// An immutable decoded bitmap (gdk-pixbuf) with its size in points, scale and
// stretchable caps. Pixels are kept as straight (not premultiplied) RGBA bytes
// so that the GTK mirror can hand them to a texture as they are.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/UITypes.h"

namespace tdl {

class Image {
  public:
    // A resource image from AppContainer::resourcePath("images/<name>"). The name
    // may come without extension (".png" is tried) and an "@2x" file is used
    // when only that exists (scale 2). nullptr when absent or undecodable.
    static std::shared_ptr<Image> named(const std::string& name);
    // Files and bytes are decoded the same way: the header's size is read
    // first, and a picture is nullptr when undecodable or when its header
    // claims more than MaximumSourcePixels (decoding would need that many
    // pixels in memory), before any of its pixels are decoded.
    static std::shared_ptr<Image> fromFile(const std::string& path);
    // A photo decoded for a screen: at most maxPixelWidth x maxPixelHeight
    // (scaled down with its aspect kept, never up). nullptr as fromFile, and
    // when `cancelled` becomes true while the file is read.
    static std::shared_ptr<Image> fromFileFitting(const std::string& path, int maxPixelWidth,
                                                  int maxPixelHeight,
                                                  const std::atomic<bool>* cancelled = nullptr);
    // Largest picture, in pixels, a file may claim (256 MiB decoded).
    static constexpr long long MaximumSourcePixels = 64LL * 1024 * 1024;
    static std::shared_ptr<Image> fromBytes(std::string_view bytes);
    // Bytes decoded for a place on screen, as fromFileFitting.
    static std::shared_ptr<Image> fromBytesFitting(std::string_view bytes, int maxPixelWidth,
                                                   int maxPixelHeight);
    // Straight RGBA rows of width*4 bytes.
    static std::shared_ptr<Image> fromRGBA(int width, int height, std::vector<uint8_t> rgba,
                                           double scale = 1.0);
    // Forget the cache of named images (tests that swap the resources folder).
    static void clearNamedCache();

    // Size in points (pixels / scale).
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    double scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    // width * height * 4 bytes, row after row, straight RGBA.
    const std::vector<uint8_t>& rgba() const { return *pixels_; }
    int stride() const { return pixelWidth_ * 4; }
    // Name given to named() or the file path; "" for images made from bytes.
    const std::string& name() const { return name_; }

    // Caps in points: the left/top parts drawn as they are; the middle column or
    // row stretches; right = width - left - 1, bottom = height - top - 1.
    std::shared_ptr<Image> stretchableImage(int leftCapWidth, int topCapHeight) const;
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }
    bool isStretchable() const { return leftCap_ > 0 || topCap_ > 0; }
    // Caps on all four sides (points); the middle is tiled or stretched.
    enum class ResizingMode { Tile, Stretch };
    std::shared_ptr<Image> resizableImage(EdgeInsets capInsets, ResizingMode mode = ResizingMode::Tile) const;
    EdgeInsets capInsets() const { return capInsets_; }
    ResizingMode resizingMode() const { return resizingMode_; }
    bool isResizable() const { return resizable_; }

    // Encodings (empty on failure). quality in 0..1.
    std::string pngData() const;
    std::string jpegData(double quality) const;
    // A copy scaled to the given size in points (same scale).
    std::shared_ptr<Image> scaledTo(Size size) const;

    Image(int width, int height, std::shared_ptr<const std::vector<uint8_t>> pixels, double scale,
          std::string name);

  private:
    int pixelWidth_ = 0, pixelHeight_ = 0;
    std::shared_ptr<const std::vector<uint8_t>> pixels_;
    double scale_ = 1.0;
    std::string name_;
    int leftCap_ = 0, topCap_ = 0;
    EdgeInsets capInsets_;
    ResizingMode resizingMode_ = ResizingMode::Stretch;
    bool resizable_ = false;
};

}  // namespace tdl
