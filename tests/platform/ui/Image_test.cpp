// Images: decoding real PNG and JPEG bytes with gdk-pixbuf, resource lookup
// with @2x variants, caps, encodings and refusal of broken input.
#include "platform/ui/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "platform/foundation/AppContainer.h"
#include "platform/testing/OversizedImages.h"
#include "platform/testing/TemporaryContainer.h"

using namespace tdl;
namespace fs = std::filesystem;

namespace {
// A real PNG written by gdk-pixbuf: width x height, top-left pixel red and
// opaque, every other pixel half-transparent blue.
std::string makePng(int width, int height) {
    // An RGBA pixbuf with 8 bits per sample, so each pixel is four bytes.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    // Rows may be padded past width*4, so pixels are addressed through the row stride.
    int stride = gdk_pixbuf_get_rowstride(pb);
    guint8* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guint8* p = px + y * stride + x * 4;
            bool corner = x == 0 && y == 0;
            p[0] = corner ? 255 : 0;
            p[1] = 0;
            p[2] = corner ? 0 : 255;
            // Alpha 128 on the blue pixels lets the decoding test see whether colours come back
            // premultiplied.
            p[3] = corner ? 255 : 128;
        }
    gchar* buf = nullptr;
    gsize len = 0;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr));
    std::string out(buf, len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement; binary mode keeps
    // the bytes unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Points the app's resource folder at a scratch folder with an images subfolder and restores it
// afterwards, clearing the name cache both times because named() caches across tests.
class ImageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = scratch.path();
        fs::create_directories(dir / "images");
        previous = AppContainer::resources();
        AppContainer::setResources(dir.string());
        Image::clearNamedCache();
    }
    void TearDown() override {
        AppContainer::setResources(previous);
        Image::clearNamedCache();
    }
    TemporaryContainer scratch{TemporaryContainer::Folder};
    fs::path dir;
    std::string previous;
};
}  // namespace

TEST(ImageDecoding, PngBytesGiveStraightRgbaPixels) {
    auto img = Image::fromBytes(makePng(3, 2));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 3);
    EXPECT_EQ(img->pixelHeight(), 2);
    EXPECT_EQ(img->size(), (Size{3, 2}));
    // 3 x 2 pixels x 4 bytes = 24 bytes.
    ASSERT_EQ(img->rgba().size(), 3u * 2u * 4u);
    const auto& px = img->rgba();
    EXPECT_EQ((std::vector<uint8_t>(px.begin(), px.begin() + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Not premultiplied: blue stays 255 at half alpha.
    EXPECT_EQ((std::vector<uint8_t>(px.begin() + 4, px.begin() + 8)), (std::vector<uint8_t>{0, 0, 255, 128}));
}

TEST(ImageDecoding, BrokenOrEmptyInputGivesNoImage) {
    std::string png = makePng(4, 4);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "definitely not an image"},
        {"truncated png", png.substr(0, png.size() / 2)},
        {"png signature only", png.substr(0, 8)},
    };
    // Every case, including a valid signature with nothing after it, must give null.
    for (const auto& [name, bytes] : cases) EXPECT_EQ(Image::fromBytes(bytes), nullptr) << name;
    EXPECT_EQ(Image::fromFile("/nonexistent/image.png"), nullptr);
    // 2x2 needs 16 bytes; only 3 are given.
    EXPECT_EQ(Image::fromRGBA(2, 2, {1, 2, 3}), nullptr);  // wrong byte count
}

TEST(ImageDecoding, EncodingsRoundTrip) {
    auto img = Image::fromBytes(makePng(5, 4));
    ASSERT_TRUE(img);
    auto png = Image::fromBytes(img->pngData());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->rgba(), img->rgba());
    std::string jpeg = img->jpegData(0.8);
    ASSERT_GT(jpeg.size(), 2u);
    // Every JPEG starts with the SOI marker, bytes FF D8.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    // JPEG is lossy, so only the size is compared after decoding, not the pixels.
    auto back = Image::fromBytes(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), img->size());
    // A width of 2.5 points becomes 3 pixels.
    auto half = img->scaledTo({2.5, 2});
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixelWidth(), 3);  // 2.5 rounds up
    EXPECT_EQ(half->pixelHeight(), 2);
}

// Files and bytes follow one rule: the header's size is read first, and a
// picture claiming more than the limit is refused before it is decoded, also
// when its width times its height does not fit in 32 bits.
TEST(ImageLimits, HeadersClaimingTooManyPixelsAreRefusedFromFilesAndBytesAlike) {
    TemporaryContainer scratch(TemporaryContainer::Folder);
    const struct {
        std::string claim;
        std::string bytes;
    } cases[] = {
        {"9000 x 9000", test::pngClaiming(9000, 9000)},
        {"9000 x 9000", test::jpegClaiming(9000, 9000)},
        {"16000 x 16000", test::pngClaiming(16000, 16000)},
        // 2^32 and 2^32 + 2^17 + 1: 0 and 131073 in 32 bits.
        {"65536 x 65536", test::pngHeaderClaiming(65536, 65536)},
        {"65537 x 65537", test::pngHeaderClaiming(65537, 65537)},
        // 2^31: negative in 32 bits.
        {"65536 x 32768", test::pngHeaderClaiming(65536, 32768)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        // Every case overwrites the same file, so each decode reads only the current case's bytes.
        const std::string path = scratch.path() + "/claims";
        writeFile(path, c.bytes);
        // The decoders report a refusal on stderr; the captured text must contain this phrase for
        // each of the four ways of decoding.
        const std::string refused = "claims " + c.claim + " pixels: not decoded";
        const std::pair<const char*, std::function<std::shared_ptr<Image>()>> ways[] = {
            {"fromFile", [&] { return Image::fromFile(path); }},
            {"fromFileFitting", [&] { return Image::fromFileFitting(path, 320, 320); }},
            {"fromBytes", [&] { return Image::fromBytes(c.bytes); }},
            {"fromBytesFitting", [&] { return Image::fromBytesFitting(c.bytes, 320, 320); }},
        };
        for (const auto& [way, decode] : ways) {
            ::testing::internal::CaptureStderr();
            const auto image = decode();
            const std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(image, nullptr) << way;
            EXPECT_NE(log.find(refused), std::string::npos) << way << ": refused for its size\n" << log;
        }
    }
}

TEST(ImageLimits, PicturesAreDecodedAtMostAtTheSizeAskedFor) {
    TemporaryContainer scratch(TemporaryContainer::Folder);
    const std::string wide = makePng(300, 150);
    const std::string photo =
        Image::fromRGBA(2000, 1000, std::vector<uint8_t>(2000u * 1000u * 4u, 0x60))->jpegData(0.8);
    const struct {
        const char* name;
        std::string bytes;
        int maxWidth, maxHeight, width, height;
    } cases[] = {
        {"png", wide, 100, 100, 100, 50},
        {"jpeg", photo, 320, 320, 320, 160},
        {"tall box", photo, 1000, 100, 200, 100},
        {"smaller than asked: never enlarged", wide, 640, 640, 300, 150},
    };
    // The image keeps its aspect ratio inside the box: 300x150 into 100x100 scales by 1/3 to
    // 100x50; 2000x1000 into 1000x100 is limited by height, 0.1, to 200x100; 300x150 into 640x640
    // stays 300x150.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path() + "/picture";
        writeFile(path, c.bytes);
        // Bytes and file paths must give identical sizes.
        for (const auto& image : {Image::fromBytesFitting(c.bytes, c.maxWidth, c.maxHeight),
                                  Image::fromFileFitting(path, c.maxWidth, c.maxHeight)}) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixelWidth(), c.width);
            EXPECT_EQ(image->pixelHeight(), c.height);
            EXPECT_EQ(image->rgba().size(), size_t(c.width) * size_t(c.height) * 4);
        }
    }
    // A box of zero width leaves no room, so nothing is returned.
    EXPECT_EQ(Image::fromBytesFitting(wide, 0, 100), nullptr) << "no room";
}

TEST_F(ImageFiles, NamedFindsResourceImagesWithOrWithoutExtension) {
    writeFile(dir / "images" / "plain.png", makePng(4, 6));
    writeFile(dir / "images" / "retina@2x.png", makePng(8, 8));
    writeFile(dir / "images" / "broken.png", "garbage");

    auto a = Image::named("plain.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), (Size{4, 6}));
    EXPECT_EQ(a->name(), "plain.png");
    // A second lookup by the same name returns the cached pointer.
    EXPECT_EQ(Image::named("plain.png"), a);  // cached
    // Without an extension the lookup still finds plain.png.
    auto b = Image::named("plain");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), (Size{4, 6}));

    // Only the double-resolution file exists: half the pixel size in points.
    auto r = Image::named("retina.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scale(), 2);
    EXPECT_EQ(r->size(), (Size{4, 4}));
    EXPECT_EQ(r->pixelWidth(), 8);

    // A missing file, undecodable bytes, a path leaving the resource folder and an empty name all
    // give null.
    EXPECT_EQ(Image::named("missing.png"), nullptr);
    EXPECT_EQ(Image::named("broken.png"), nullptr);
    EXPECT_EQ(Image::named("../outside.png"), nullptr);
    EXPECT_EQ(Image::named(""), nullptr);
}

TEST(ImageCaps, StretchableAndResizableKeepPixelsAndRecordCaps) {
    auto img = Image::fromRGBA(10, 20, std::vector<uint8_t>(10 * 20 * 4, 7));
    ASSERT_TRUE(img);
    // On a 10x20 image, caps 4 and 8 give insets top 8, left 4, bottom 20-8-1 = 11 and right
    // 10-4-1 = 5.
    auto s = img->stretchableImage(4, 8);
    EXPECT_EQ(s->leftCapWidth(), 4);
    EXPECT_EQ(s->topCapHeight(), 8);
    EXPECT_EQ(s->capInsets(), (EdgeInsets{8, 4, 11, 5}));
    // Equal addresses show the pixel vector is shared, not copied.
    EXPECT_EQ(&s->rgba(), &img->rgba());       // shares the pixels
    EXPECT_FALSE(img->isStretchable());        // the original is unchanged
    // Caps are clamped to the image: 50 becomes the width 10 and -3 becomes 0.
    auto big = img->stretchableImage(50, -3);  // caps are kept inside the image
    EXPECT_EQ(big->leftCapWidth(), 10);
    EXPECT_EQ(big->topCapHeight(), 0);
    auto r = img->resizableImage({}, Image::ResizingMode::Stretch);
    EXPECT_TRUE(r->isResizable());
    EXPECT_EQ(r->resizingMode(), Image::ResizingMode::Stretch);
}
