// Images: decoding real PNG and JPEG bytes with gdk-pixbuf, resource lookup
// with @2x variants, caps, encodings and refusal of broken input.
#include "platform/ui/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/AppContainer.h"
#include "platform/testing/TemporaryContainer.h"

using namespace tdl;
namespace fs = std::filesystem;

namespace {
// A real PNG written by gdk-pixbuf: width x height, top-left pixel red and
// opaque, every other pixel half-transparent blue.
std::string makePng(int width, int height) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    int stride = gdk_pixbuf_get_rowstride(pb);
    guint8* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guint8* p = px + y * stride + x * 4;
            bool corner = x == 0 && y == 0;
            p[0] = corner ? 255 : 0;
            p[1] = 0;
            p[2] = corner ? 0 : 255;
            p[3] = corner ? 255 : 128;
        }
    gchar* buf = nullptr;
    gsize len = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr));
    std::string out(buf, len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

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
    for (const auto& [name, bytes] : cases) EXPECT_EQ(Image::fromBytes(bytes), nullptr) << name;
    EXPECT_EQ(Image::fromFile("/nonexistent/image.png"), nullptr);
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
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    auto back = Image::fromBytes(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), img->size());
    auto half = img->scaledTo({2.5, 2});
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixelWidth(), 3);  // 2.5 rounds up
    EXPECT_EQ(half->pixelHeight(), 2);
}

TEST_F(ImageFiles, NamedFindsResourceImagesWithOrWithoutExtension) {
    writeFile(dir / "images" / "plain.png", makePng(4, 6));
    writeFile(dir / "images" / "retina@2x.png", makePng(8, 8));
    writeFile(dir / "images" / "broken.png", "garbage");

    auto a = Image::named("plain.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), (Size{4, 6}));
    EXPECT_EQ(a->name(), "plain.png");
    EXPECT_EQ(Image::named("plain.png"), a);  // cached
    auto b = Image::named("plain");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), (Size{4, 6}));

    // Only the double-resolution file exists: half the pixel size in points.
    auto r = Image::named("retina.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scale(), 2);
    EXPECT_EQ(r->size(), (Size{4, 4}));
    EXPECT_EQ(r->pixelWidth(), 8);

    EXPECT_EQ(Image::named("missing.png"), nullptr);
    EXPECT_EQ(Image::named("broken.png"), nullptr);
    EXPECT_EQ(Image::named("../outside.png"), nullptr);
    EXPECT_EQ(Image::named(""), nullptr);
}

TEST(ImageCaps, StretchableAndResizableKeepPixelsAndRecordCaps) {
    auto img = Image::fromRGBA(10, 20, std::vector<uint8_t>(10 * 20 * 4, 7));
    ASSERT_TRUE(img);
    auto s = img->stretchableImage(4, 8);
    EXPECT_EQ(s->leftCapWidth(), 4);
    EXPECT_EQ(s->topCapHeight(), 8);
    EXPECT_EQ(s->capInsets(), (EdgeInsets{8, 4, 11, 5}));
    EXPECT_EQ(&s->rgba(), &img->rgba());       // shares the pixels
    EXPECT_FALSE(img->isStretchable());        // the original is unchanged
    auto big = img->stretchableImage(50, -3);  // caps are kept inside the image
    EXPECT_EQ(big->leftCapWidth(), 10);
    EXPECT_EQ(big->topCapHeight(), 0);
    auto r = img->resizableImage({}, Image::ResizingMode::Stretch);
    EXPECT_TRUE(r->isResizable());
    EXPECT_EQ(r->resizingMode(), Image::ResizingMode::Stretch);
}
