/*
 * Turns encoded pictures into Image objects and back. Files and byte strings share one decoding
 * loop: the pixel count in the header is checked first, and the decoder may be asked for a smaller
 * size. The decoded pixbuf is turned upright and copied into straight RGBA bytes. Named resource
 * images are held in a process-wide cache guarded by a mutex. Encoding and scaling go the other
 * way: the RGBA buffer is copied into a pixbuf, and the result is encoded or read back into a new
 * Image.
 */
#include "platform/ui/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"

namespace tdl {

namespace {
// Lets unique_ptr release GdkPixbuf and GdkPixbufLoader objects with g_object_unref; a null
// pointer is skipped.
struct GObjectDeleter {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectDeleter>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectDeleter>;

// Straight RGBA bytes of any 8-bit pixbuf.
std::shared_ptr<const std::vector<uint8_t>> pixelsOf(GdkPixbuf* pb) {
    // Rows may carry padding (rowstride) and pixels 3 or 4 channels, so both are read from the
    // pixbuf rather than assumed.
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guint8* src = gdk_pixbuf_read_pixels(pb);
    // The output is tightly packed, w*h*4 bytes; for example a 3 x 2 picture gives 24 bytes
    // whatever the source stride.
    auto out = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const guint8* row = src + size_t(y) * size_t(stride);
        uint8_t* dst = out->data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            const guint8* p = row + size_t(x) * size_t(n);
            dst[x * 4 + 0] = p[0];
            dst[x * 4 + 1] = p[1];
            dst[x * 4 + 2] = p[2];
            // Pixbufs without alpha get opaque pixels.
            dst[x * 4 + 3] = alpha ? p[3] : 255;
        }
    }
    return out;
}

// nullptr for a null pixbuf or one that is not 8-bit RGB, the only layout pixelsOf reads.
std::shared_ptr<Image> fromPixbuf(GdkPixbuf* pb, double scale, std::string name) {
    if (!pb || gdk_pixbuf_get_bits_per_sample(pb) != 8 || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB)
        return nullptr;
    // Honour EXIF orientation so photos show upright.
    PixbufPtr oriented(gdk_pixbuf_apply_embedded_orientation(pb));
    // The oriented pixbuf holds its own reference and is released when this function returns; the
    // Image keeps only the copied bytes.
    GdkPixbuf* use = oriented ? oriented.get() : pb;
    return std::make_shared<Image>(gdk_pixbuf_get_width(use), gdk_pixbuf_get_height(use), pixelsOf(use),
                                   scale, std::move(name));
}

// How much of a picture a decoding may make. The header's size is looked at
// first: a picture claiming more than the limit is refused before any of its
// pixels are decoded, and a smaller size asked for is passed on to the
// decoder (JPEG decodes straight to it; the others are scaled once read).
struct SizeRule {
    // Both must be positive for any shrinking to happen; a zero in either keeps the decoded size
    // as the header gives it.
    int maxWidth = 0, maxHeight = 0;  // 0: the picture's own size
    const char* what = "";            // for the log
    // sized: the size-prepared callback has run, so the header is known. refused: the claimed size
    // was over the limit or not positive.
    bool sized = false, refused = false;
};

// Handler for the loader's "size-prepared" signal; data is the SizeRule that decode connected.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* rule = static_cast<SizeRule*>(data);
    rule->sized = true;
    // In 64 bits: two sides of 65536 would multiply to 0 in 32.
    if (width <= 0 || height <= 0 ||
        std::int64_t(width) * std::int64_t(height) > Image::MaximumSourcePixels) {
        logLine("Image: %s claims %d x %d pixels: not decoded", rule->what, width, height);
        rule->refused = true;
        // A size of 0 tells the decoder to stop: nothing more is allocated.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    // No fitting was asked for: the picture is decoded at its own size.
    if (rule->maxWidth <= 0 || rule->maxHeight <= 0) return;
    // One factor for both sides keeps the aspect ratio, and 1.0 caps it so nothing is enlarged.
    // For example 4000 x 3000 into 1000 x 1000 gives min(1, 0.25, 0.333) = 0.25.
    const double shrink = std::min({1.0, double(rule->maxWidth) / width, double(rule->maxHeight) / height});
    if (shrink >= 1.0) return;
    // Each side is rounded and kept at least 1 pixel, so a very thin picture never asks for 0, the
    // stop signal. The example above gives 1000 x 750.
    gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::lround(width * shrink))),
                               std::max(1, int(std::lround(height * shrink))));
}

// Reads up to `capacity` bytes into `into`: the count, 0 at the end, -1 on error.
using ByteSource = std::function<std::ptrdiff_t(guchar* into, size_t capacity)>;

// The one decoding path of files and bytes: nullptr when the bytes are no
// picture, when the header claims too much, or when `cancelled` became true.
PixbufPtr decode(const ByteSource& read, SizeRule rule, const std::atomic<bool>* cancelled) {
    LoaderPtr loader(gdk_pixbuf_loader_new());
    // The rule is passed by address, so it must outlive every signal emission; the handler is
    // disconnected below, before the local goes away.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &rule);
    std::vector<guchar> chunk(64 * 1024);
    bool ok = true;
    // Stops on a write error or a refusal; a refusal makes further writes pointless.
    while (ok && !rule.refused) {
        if (cancelled && cancelled->load()) break;
        // Small pieces until the header is read, so that a refused picture
        // has had little of its data inflated.
        const std::ptrdiff_t n = read(chunk.data(), rule.sized ? chunk.size() : 4096);
        // A read error marks the decoding failed; 0 is a normal end of data and only ends the
        // loop.
        if (n < 0) ok = false;
        if (n <= 0) break;
        GError* err = nullptr;
        if (!gdk_pixbuf_loader_write(loader.get(), chunk.data(), size_t(n), &err)) ok = false;
        if (err) g_error_free(err);
    }
    GError* err = nullptr;
    // Always close, even after a failed write, so the loader finishes cleanly.
    if (!gdk_pixbuf_loader_close(loader.get(), &err)) ok = false;
    if (err) g_error_free(err);
    g_signal_handlers_disconnect_by_data(loader.get(), &rule);
    if (!ok || rule.refused || (cancelled && cancelled->load())) return nullptr;
    // The loader keeps its reference, so an extra one is taken before the loader is released at
    // return.
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    return PixbufPtr(pb ? GDK_PIXBUF(g_object_ref(pb)) : nullptr);
}

PixbufPtr decodeFile(const std::string& path, SizeRule rule, const std::atomic<bool>* cancelled) {
    // The file is closed by fclose on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return nullptr;
    rule.what = path.c_str();
    return decode(
        [&](guchar* into, size_t capacity) -> std::ptrdiff_t {
            const size_t n = std::fread(into, 1, capacity, file.get());
            // fread returning 0 counts as an error only when the stream's error flag is set, else
            // it is the end of the file.
            return n == 0 && std::ferror(file.get()) ? -1 : std::ptrdiff_t(n);
        },
        rule, cancelled);
}

PixbufPtr decodeBytes(std::string_view bytes, SizeRule rule) {
    rule.what = "a picture in memory";
    return decode(
        [&](guchar* into, size_t capacity) -> std::ptrdiff_t {
            // Hands out the next piece and drops it from the view, so the view ends empty and the
            // next read returns 0.
            const size_t n = std::min(capacity, bytes.size());
            std::copy_n(bytes.data(), n, into);
            bytes.remove_prefix(n);
            return std::ptrdiff_t(n);
        },
        rule, nullptr);
}

bool fileExists(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

// Guards namedCache; Image::named never holds it while decoding.
std::mutex g_cacheMutex;
std::map<std::string, std::shared_ptr<Image>>& namedCache() {
    // Allocated once and never destroyed, so it stays usable for the whole run of the program.
    static auto* cache = new std::map<std::string, std::shared_ptr<Image>>();
    return *cache;
}

// Builds a 4-channel, 8-bit RGB pixbuf with alpha over a copy of the pixels, using the image's
// tight stride.
PixbufPtr toPixbuf(const Image& img) {
    // A copy: the pixbuf must not outlive our pixel buffer.
    auto* bytes = g_bytes_new(img.rgba().data(), img.rgba().size());
    PixbufPtr pb(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img.pixelWidth(),
                                           img.pixelHeight(), img.stride()));
    g_bytes_unref(bytes);
    return pb;
}

std::string save(const Image& img, const char* type, const char* key, const char* value) {
    // Empty images encode to an empty string, the same result as a failure.
    if (img.pixelWidth() <= 0 || img.pixelHeight() <= 0) return {};
    PixbufPtr pb = toPixbuf(img);
    if (!pb) return {};
    PixbufPtr flat;
    GdkPixbuf* src = pb.get();
    if (std::string_view(type) == "jpeg") {
        // JPEG has no alpha: composite on white.
        flat.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, img.pixelWidth(), img.pixelHeight()));
        // Fills every channel with 255, so the background is opaque white.
        gdk_pixbuf_fill(flat.get(), 0xffffffffu);
        // Composites the whole image at 1:1 scale and full overall alpha onto the white pixbuf, so
        // transparent pixels come out white.
        gdk_pixbuf_composite(pb.get(), flat.get(), 0, 0, img.pixelWidth(), img.pixelHeight(), 0, 0, 1, 1,
                             GDK_INTERP_NEAREST, 255);
        src = flat.get();
    }
    gchar* buf = nullptr;
    gsize len = 0;
    GError* err = nullptr;
    // At most one option pair is passed; the variadic list always ends with nullptr.
    gboolean ok = key ? gdk_pixbuf_save_to_buffer(src, &buf, &len, type, &err, key, value, nullptr)
                      : gdk_pixbuf_save_to_buffer(src, &buf, &len, type, &err, nullptr);
    std::string out;
    // The encoded bytes are copied out, so the buffer can be freed right after.
    if (ok) out.assign(buf, len);
    if (err) {
        logLine("Image: cannot encode %s: %s", type, err->message);
        g_error_free(err);
    }
    g_free(buf);
    return out;
}
}  // namespace

Image::Image(int width, int height, std::shared_ptr<const std::vector<uint8_t>> pixels, double scale,
             std::string name)
    : pixelWidth_(std::max(0, width)),
      pixelHeight_(std::max(0, height)),
      pixels_(std::move(pixels)),
      scale_(scale > 0 ? scale : 1.0),
      name_(std::move(name)) {
    // Any mismatch between the claimed size and the buffer length makes an empty 0 x 0 image
    // rather than keeping a size that would read past the buffer.
    if (!pixels_ || pixels_->size() != size_t(pixelWidth_) * size_t(pixelHeight_) * 4) {
        pixelWidth_ = pixelHeight_ = 0;
        pixels_ = std::make_shared<const std::vector<uint8_t>>();
    }
}

std::shared_ptr<Image> Image::fromFile(const std::string& path) {
    PixbufPtr pb = decodeFile(path, {}, nullptr);
    if (!pb) return nullptr;
    // Paths that contain "@2x." hold pictures at twice the pixel density, so their size in points
    // is half their pixel size.
    double scale = path.find("@2x.") != std::string::npos ? 2.0 : 1.0;
    return fromPixbuf(pb.get(), scale, path);
}

std::shared_ptr<Image> Image::fromFileFitting(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                              const std::atomic<bool>* cancelled) {
    // A bound that is not positive makes no image at all rather than falling back to the full
    // size.
    if (maxPixelWidth <= 0 || maxPixelHeight <= 0) return nullptr;
    SizeRule rule;
    rule.maxWidth = maxPixelWidth;
    rule.maxHeight = maxPixelHeight;
    PixbufPtr pb = decodeFile(path, rule, cancelled);
    return pb ? fromPixbuf(pb.get(), 1.0, path) : nullptr;
}

std::shared_ptr<Image> Image::fromBytes(std::string_view bytes) {
    PixbufPtr pb = decodeBytes(bytes, {});
    return pb ? fromPixbuf(pb.get(), 1.0, {}) : nullptr;
}

std::shared_ptr<Image> Image::fromBytesFitting(std::string_view bytes, int maxPixelWidth,
                                               int maxPixelHeight) {
    if (maxPixelWidth <= 0 || maxPixelHeight <= 0) return nullptr;
    SizeRule rule;
    rule.maxWidth = maxPixelWidth;
    rule.maxHeight = maxPixelHeight;
    PixbufPtr pb = decodeBytes(bytes, rule);
    return pb ? fromPixbuf(pb.get(), 1.0, {}) : nullptr;
}

std::shared_ptr<Image> Image::fromRGBA(int width, int height, std::vector<uint8_t> rgba, double scale) {
    // Unlike the constructor, which turns bad input into an empty image, this returns nullptr.
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) return nullptr;
    return std::make_shared<Image>(
        width, height, std::make_shared<const std::vector<uint8_t>>(std::move(rgba)), scale, std::string());
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    // Names that contain ".." are refused before any path is built from them, so no resource
    // lookup can step out of the images folder.
    if (name.empty() || name.find("..") != std::string::npos) return nullptr;
    {
        std::lock_guard lock(g_cacheMutex);
        auto it = namedCache().find(name);
        // A hit returns the shared instance, so every caller gets the same Image object.
        if (it != namedCache().end()) return it->second;
    }
    std::string base = name, ext = ".png";
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    // Only a dot after the last slash starts an extension. For "a.b/c" the dot is in a folder
    // name, so base stays "a.b/c" and ".png" is tried.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        base = name.substr(0, dot);
        ext = name.substr(dot);
    }
    std::string dir = AppContainer::resourcePath("images/");
    std::vector<std::string> candidates = {dir + base + ext, dir + base + "@2x" + ext};
    if (dot == std::string::npos) candidates.push_back(dir + name);
    std::shared_ptr<Image> img;
    for (const auto& path : candidates) {
        // Paths that are not regular files are skipped; a file that fails to decode moves on to
        // the next one.
        if (!fileExists(path)) continue;
        img = fromFile(path);
        if (img) break;
    }
    if (!img) return nullptr;
    // The cached image reports the name it was asked by, not the file path fromFile gave it.
    img->name_ = name;
    std::lock_guard lock(g_cacheMutex);
    // Assignment, so an entry stored by another caller between the two locks is replaced.
    namedCache()[name] = img;
    return img;
}

void Image::clearNamedCache() {
    std::lock_guard lock(g_cacheMutex);
    namedCache().clear();
}

std::shared_ptr<Image> Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
    // The copy shares the pixel buffer through the shared_ptr and only changes the cap fields.
    auto copy = std::make_shared<Image>(*this);
    copy->leftCap_ = std::clamp(leftCapWidth, 0, int(size().width));
    copy->topCap_ = std::clamp(topCapHeight, 0, int(size().height));
    // The one-point middle stretches; right and bottom caps take the rest.
    double right = copy->leftCap_ > 0 ? size().width - copy->leftCap_ - 1 : 0;
    double bottom = copy->topCap_ > 0 ? size().height - copy->topCap_ - 1 : 0;
    copy->capInsets_ = EdgeInsets{double(copy->topCap_), double(copy->leftCap_), std::max(0.0, bottom),
                                  std::max(0.0, right)};
    copy->resizingMode_ = ResizingMode::Stretch;
    copy->resizable_ = true;
    return copy;
}

std::shared_ptr<Image> Image::resizableImage(EdgeInsets capInsets, ResizingMode mode) const {
    auto copy = std::make_shared<Image>(*this);
    copy->capInsets_ = capInsets;
    copy->resizingMode_ = mode;
    copy->resizable_ = true;
    return copy;
}

std::string Image::pngData() const {
    return save(*this, "png", nullptr, nullptr);
}

std::string Image::jpegData(double quality) const {
    // NaN becomes 0.75 and other values are clamped to 0..1 before scaling to a percent: 0.5 gives
    // 50.
    int q = int(std::lround(std::clamp(std::isnan(quality) ? 0.75 : quality, 0.0, 1.0) * 100));
    // A quality of 0 is raised to 1, the lowest value passed to the encoder.
    q = std::max(q, 1);
    std::string qs = std::to_string(q);
    return save(*this, "jpeg", "quality", qs.c_str());
}

std::shared_ptr<Image> Image::scaledTo(Size s) const {
    // Points are turned into pixels with this image's scale: 50 x 20 points at scale 2 gives 100 x
    // 40 pixels.
    int w = int(std::lround(s.width * scale_)), h = int(std::lround(s.height * scale_));
    if (w <= 0 || h <= 0 || pixelWidth_ <= 0 || pixelHeight_ <= 0) return nullptr;
    PixbufPtr pb = toPixbuf(*this);
    if (!pb) return nullptr;
    PixbufPtr scaled(gdk_pixbuf_scale_simple(pb.get(), w, h, GDK_INTERP_BILINEAR));
    if (!scaled) return nullptr;
    // The new image keeps the scale and name but not the caps or resizing settings.
    return std::make_shared<Image>(w, h, pixelsOf(scaled.get()), scale_, name_);
}

}  // namespace tdl
