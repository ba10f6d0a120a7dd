// The drawing context rendered headless into bitmaps: pixels are read back as
// Cairo keeps them (premultiplied 0xAARRGGBB).
#include "platform/ui/GraphicsContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/ui/DrawnView.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ViewObserver.h"

namespace tdl {
namespace {

// Pixels are 0xAARRGGBB words, so alpha is the top byte.
uint32_t alphaOf(uint32_t p) {
    return p >> 24;
}
uint32_t redOf(uint32_t p) {
    return (p >> 16) & 0xff;
}

// Straight RGBA of one pixel of an image.
std::array<int, 4> rgbaAt(const Image& image, int x, int y) {
    // Rows are stride bytes apart, and each pixel is 4 bytes of straight RGBA.
    const uint8_t* p = image.rgba().data() + size_t(y) * size_t(image.stride()) + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(GraphicsContext, FillsKeepPremultipliedArgbAndImagesGiveStraightColours) {
    ImageContext bitmap(Size{4, 4});
    auto& g = bitmap.context();
    g.setFillColor(Color::rgba(1, 0, 0, 0.5));
    g.fillRect(Rect(0, 0, 2, 4));
    g.setFillColor(Color::rgba(0, 0, 1, 1));
    g.fillRect(Rect(2, 0, 2, 4));

    // Red at alpha 0.5 is stored premultiplied: alpha ≈ 128 and red ≈ 255 × 0.5 ≈ 128.
    uint32_t half = bitmap.pixel(0, 0);
    EXPECT_NEAR(alphaOf(half), 128, 1);
    EXPECT_NEAR(redOf(half), 128, 1) << "red is stored premultiplied by its alpha";
    EXPECT_EQ(bitmap.pixel(3, 3), 0xff0000ffu);
    // Coordinates outside the bitmap read as 0 rather than failing.
    EXPECT_EQ(bitmap.pixel(-1, 0), 0u);
    EXPECT_EQ(bitmap.pixel(4, 0), 0u);

    // The image made from the bitmap undoes the premultiplication, so the same half-alpha red
    // reads back with red ≈ 255.
    auto image = bitmap.image();
    ASSERT_TRUE(image);
    auto px = rgbaAt(*image, 1, 1);
    EXPECT_NEAR(px[0], 255, 2) << "the image holds straight colour";
    EXPECT_NEAR(px[3], 128, 1);
    EXPECT_EQ(rgbaAt(*image, 3, 0), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(GraphicsContext, ScaleGivesMorePixelsForTheSamePoints) {
    // Sizes in points are multiplied by the scale for pixels: 10.5 × 2 = 21 wide and 3 × 2 = 6
    // high.
    ImageContext bitmap(Size{10.5, 3}, 2.0);
    EXPECT_EQ(bitmap.pixelWidth(), 21);
    EXPECT_EQ(bitmap.pixelHeight(), 6);
    bitmap.context().setFillColor(Color::white());
    // Point x 5 covers pixel columns 10 and 11, so pixel 12 stays empty.
    bitmap.context().fillRect(Rect(5, 0, 1, 1));  // one point = 2 x 2 pixels
    EXPECT_EQ(bitmap.pixel(10, 1), 0xffffffffu);
    EXPECT_EQ(bitmap.pixel(12, 0), 0u);
    EXPECT_DOUBLE_EQ(bitmap.image()->scale(), 2.0);
    // A bitmap with zero width gives no image.
    EXPECT_EQ(ImageContext(Size{0, 5}).image(), nullptr);
}

TEST(GraphicsContext, PathsFillByTheirRuleAndStrokeAlongTheirLines) {
    ImageContext bitmap(Size{40, 40});
    auto& g = bitmap.context();
    // A triangle pointing right, as a row mark draws it.
    g.setFillColor(Color::white());
    g.moveTo({0, 0});
    g.lineTo({0, 20});
    g.lineTo({20, 10});
    g.closePath();
    g.fillPath();
    // Pixel (3, 10) lies inside the triangle and (18, 2) lies above its upper edge.
    EXPECT_EQ(bitmap.pixel(3, 10), 0xffffffffu);
    EXPECT_EQ(bitmap.pixel(18, 2), 0u);

    // Two nested squares: even-odd leaves the inner one empty, winding does not.
    for (auto rule : {GraphicsContext::FillRule::EvenOdd, GraphicsContext::FillRule::Winding}) {
        // The lower half is cleared before each rule, so the second pass does not see the first
        // one's fill.
        g.clearRect(Rect(0, 20, 40, 20));
        g.addRect(Rect(0, 20, 20, 20));
        g.addRect(Rect(5, 25, 10, 10));
        g.fillPath(rule);
        EXPECT_EQ(alphaOf(bitmap.pixel(2, 22)), 255u);
        EXPECT_EQ(alphaOf(bitmap.pixel(10, 30)), rule == GraphicsContext::FillRule::EvenOdd ? 0u : 255u);
    }

    // A vertical line of width 2 at x = 30 covers pixels 29 and 30 only.
    g.setStrokeColor(Color::rgba(0, 1, 0, 1));
    g.setLineWidth(2);
    g.moveTo({30, 0});
    g.lineTo({30, 40});
    g.strokePath();
    EXPECT_EQ(bitmap.pixel(29, 5), 0xff00ff00u);
    EXPECT_EQ(bitmap.pixel(30, 5), 0xff00ff00u);
    EXPECT_EQ(bitmap.pixel(31, 5), 0u);
    EXPECT_EQ(bitmap.pixel(28, 5), 0u);
}

TEST(GraphicsContext, SaveAndRestoreBringBackColoursTransformAndClip) {
    ImageContext bitmap(Size{20, 10});
    auto& g = bitmap.context();
    g.setFillColor(Color::blue());
    g.save();
    g.setFillColor(Color::red());
    // The translation moves the clip as well: clip x 0..5 becomes device x 10..15. The 10-wide
    // fill lands on 10..20 and is cut to 10..15, so pixel 12 is red and 17 is empty.
    g.translate(10, 0);
    g.clipToRect(Rect(0, 0, 5, 10));
    g.fillRect(Rect(0, 0, 10, 10));  // clipped to x 10..15
    g.restore();
    // A restore with no matching save changes nothing, and the test expects no failure.
    g.restore();  // unbalanced: ignored
    EXPECT_EQ(bitmap.pixel(12, 5), 0xffff0000u);
    EXPECT_EQ(bitmap.pixel(17, 5), 0u);
    g.fillRect(Rect(0, 0, 2, 2));  // blue again, untranslated, unclipped
    EXPECT_EQ(bitmap.pixel(1, 1), 0xff0000ffu);
}

TEST(GraphicsContext, AlphaMultipliesFillsImagesAndLayersOnce) {
    ImageContext bitmap(Size{30, 10});
    auto& g = bitmap.context();
    // The global alpha scales every later fill and image. A white fill and an opaque image both
    // come out with alpha ≈ 128.
    g.setAlpha(0.5);
    g.setFillColor(Color::white());
    g.fillRect(Rect(0, 0, 10, 10));
    EXPECT_NEAR(alphaOf(bitmap.pixel(5, 5)), 128, 1);

    auto opaque = Image::fromRGBA(1, 1, {0, 255, 0, 255});
    g.drawImage(*opaque, Rect(10, 0, 10, 10));
    EXPECT_NEAR(alphaOf(bitmap.pixel(15, 5)), 128, 1);

    // Two overlapping fills inside a layer are composited together at 0.5,
    // where without the layer the overlap would reach 0.75.
    g.beginTransparencyLayer();
    g.fillRect(Rect(20, 0, 10, 10));
    g.fillRect(Rect(20, 0, 10, 10));
    g.endTransparencyLayer();
    EXPECT_NEAR(alphaOf(bitmap.pixel(25, 5)), 128, 1);
}

TEST(GraphicsContext, LinearGradientsDrawBeforeAndAfterOnlyWhenAsked) {
    struct Case {
        unsigned extend;
        bool before, after;
    };
    // The extend flags choose whether the end colours are painted before the first stop and after
    // the last one. With None, pixels outside 10..30 stay clear.
    const Case cases[] = {
        {Gradient::Extend::None, false, false},
        {Gradient::Extend::BeforeStart, true, false},
        {Gradient::Extend::AfterEnd, false, true},
        {Gradient::Extend::BeforeStart | Gradient::Extend::AfterEnd, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extend);
        ImageContext bitmap(Size{1, 40});
        // Black to white between y = 10 and y = 30.
        bitmap.context().drawLinearGradient(Gradient::evenlySpaced({Color::black(), Color::white()}), {0, 10},
                                            {0, 30}, c.extend);
        EXPECT_EQ(alphaOf(bitmap.pixel(0, 2)), c.before ? 255u : 0u);
        if (c.before) {
            EXPECT_EQ(redOf(bitmap.pixel(0, 2)), 0u);
        }
        EXPECT_EQ(alphaOf(bitmap.pixel(0, 37)), c.after ? 255u : 0u);
        if (c.after) {
            EXPECT_EQ(redOf(bitmap.pixel(0, 37)), 255u);
        }
        // Pixel row 20 sits about halfway between y 10 and y 30, so red is near 128. The tolerance
        // covers the half-pixel offset of the sample.
        EXPECT_NEAR(redOf(bitmap.pixel(0, 20)), 128, 8) << "halfway between the two stops";
    }
}

TEST(GraphicsContext, RadialGradientsSpreadFromTheCentre) {
    ImageContext bitmap(Size{21, 21});
    bitmap.context().drawRadialGradient(Gradient::evenlySpaced({Color::white(), Color::white().withAlpha(0)}),
                                        {10.5, 10.5}, 0, {10.5, 10.5}, 10, Gradient::Extend::None);
    // Alpha falls from the centre toward radius 10. Pixel (15, 10) is about 5 points out, halfway,
    // so its alpha is near 128. The corner pixel lies beyond the radius, and with no extend it
    // stays clear.
    EXPECT_GT(alphaOf(bitmap.pixel(10, 10)), 240u);
    EXPECT_LT(alphaOf(bitmap.pixel(15, 10)), 140u);
    EXPECT_EQ(alphaOf(bitmap.pixel(0, 0)), 0u);
}

TEST(GraphicsContext, AGreyMaskFadesLaterDrawingUntilRestored) {
    // A 1-pixel-wide grey ramp: black at the top, white at the bottom.
    auto mask = ImageContext::render(Size{1, 16}, 1.0, [](GraphicsContext& g) {
        g.drawLinearGradient(Gradient::evenlySpaced({Color::black(), Color::white()}), {0, 0}, {0, 16},
                             Gradient::Extend::BeforeStart | Gradient::Extend::AfterEnd);
    });
    ASSERT_TRUE(mask);
    ImageContext bitmap(Size{20, 16});
    auto& g = bitmap.context();
    g.save();
    // The mask's grey sets the coverage of later drawing: black keeps nothing and white keeps all.
    // The 1-pixel ramp is stretched over x 0..10, so each row has the same alpha across that
    // width.
    g.clipToMask(*mask, Rect(0, 0, 10, 16));  // stretched over the left half
    g.setFillColor(Color::red());
    g.fillRect(Rect(0, 0, 20, 16));
    g.restore();
    EXPECT_LT(alphaOf(bitmap.pixel(5, 0)), 20u);
    EXPECT_GT(alphaOf(bitmap.pixel(5, 15)), 235u);
    EXPECT_NEAR(alphaOf(bitmap.pixel(5, 8)), 128, 20);
    EXPECT_EQ(alphaOf(bitmap.pixel(5, 4)), alphaOf(bitmap.pixel(0, 4))) << "the same across the width";
    // The mask also clips to its rectangle, so the right half gets nothing from the 20-wide fill.
    EXPECT_EQ(bitmap.pixel(15, 8), 0u) << "outside the mask's rectangle nothing is drawn";

    g.setFillColor(Color::blue());
    // After restore the mask no longer applies, so an opaque blue fill comes out opaque at the top
    // row.
    g.fillRect(Rect(15, 0, 5, 16));
    EXPECT_EQ(bitmap.pixel(17, 0), 0xff0000ffu) << "restoring the state ends the mask";
}

TEST(GraphicsContext, AnImageDrawnFlippedComesOutUpsideDown) {
    // Red on top, blue below.
    auto image = Image::fromRGBA(1, 2, {255, 0, 0, 255, 0, 0, 255, 255});
    ImageContext bitmap(Size{4, 8});
    auto& g = bitmap.context();
    // Translating by the height and then scaling y by -1 flips the drawing, so the image's red top
    // row lands at the bottom of the bitmap.
    g.translate(0, 8);
    g.scale(1, -1);
    g.drawImage(*image, Rect(0, 0, 4, 8));
    EXPECT_EQ(bitmap.pixel(1, 0), 0xff0000ffu);
    EXPECT_EQ(bitmap.pixel(1, 7), 0xffff0000u);
}

TEST(GraphicsContext, TextStaysInItsRectangleAndFollowsItsAlignment) {
    const Font font = Font::boldSystemFont(15);
    ImageContext bitmap(Size{200, 40});
    auto& g = bitmap.context();
    Size one = g.sizeOfText("Song", font);
    Size two = g.sizeOfText("Song Song", font);
    EXPECT_GT(one.height, 10);
    EXPECT_GT(two.width, one.width * 1.5);
    // With a 60-point width limit, the measured text wraps to at least three lines and is never
    // wider than the limit.
    Size wrapped = g.sizeOfText("word word word word word word", font, 60);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GT(wrapped.height, one.height * 2);

    // Inked columns of a row band.
    auto inkedColumns = [&](int y0, int y1) {
        std::vector<int> xs;
        for (int x = 0; x < bitmap.pixelWidth(); ++x)
            for (int y = y0; y < y1; ++y)
                if (alphaOf(bitmap.pixel(x, y)) > 0) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    };
    g.setFillColor(Color::white());
    // Text cut off at its tail must keep every inked column within x 20..120, and draw nothing in
    // the lower band.
    g.drawText("A very long title that cannot fit", Rect(20, 0, 100, 18), font, LineBreakMode::TruncateTail);
    auto xs = inkedColumns(0, 20);
    ASSERT_FALSE(xs.empty());
    EXPECT_GE(xs.front(), 20);
    EXPECT_LT(xs.back(), 120) << "truncated text stays inside its rectangle";
    EXPECT_EQ(inkedColumns(20, 40).size(), 0u) << "nothing below the rectangle";

    // Right alignment places short text against the rectangle's right edge near x 200. Its ink
    // should start past 150 and reach at least 190.
    g.drawText("3:07", Rect(100, 20, 100, 18), font, LineBreakMode::TruncateTail, TextAlignment::Right);
    auto right = inkedColumns(20, 40);
    ASSERT_FALSE(right.empty());
    EXPECT_GT(right.front(), 150) << "right-aligned text ends at the right edge";
    EXPECT_GE(right.back(), 190);
}

// Counts only Content changes, so other kinds of change reported during the test do not affect the
// count.
class CountingObserver : public ViewObserver {
  public:
    void notifyChanged(View&, ViewChange what) override {
        if (what == ViewChange::Content) ++content;
    }
    int content = 0;
};

TEST(DrawnView, DrawsInItsBoundsAndAsksToBeRedrawn) {
    auto view = std::make_shared<DrawnView>(Rect(50, 50, 30, 20));
    Rect asked;
    int calls = 0;
    // The drawer receives the view's bounds as the rectangle to draw.
    view->setDrawer([&](DrawnView&, GraphicsContext& g, Rect rect) {
        ++calls;
        asked = rect;
        g.setFillColor(Color::green());
        g.fillRect(Rect(rect.x(), rect.y(), 10, 10));
    });
    // At scale 2, the 30 × 20 view renders 60 pixels wide. The 10 × 10-point square covers pixels
    // 0..19, so pixel 19 is green and pixel 21 is clear.
    auto image = view->renderContent(2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, Rect(0, 0, 30, 20));
    EXPECT_EQ(image->pixelWidth(), 60);
    EXPECT_EQ(rgbaAt(*image, 19, 19), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(rgbaAt(*image, 21, 5)[3], 0);

    // A scrolled bounds origin shifts the drawing: the rectangle at the
    // origin of the bounds lands at the top left of the picture.
    view->setBounds(Rect(5, 5, 30, 20));
    image = view->renderContent();
    EXPECT_EQ(asked, Rect(5, 5, 30, 20));
    EXPECT_EQ(rgbaAt(*image, 0, 0)[1], 255);

    CountingObserver observer;
    setViewObserver(&observer);
    // setNeedsDisplay is reported to the observer as exactly one Content change.
    view->setNeedsDisplay();
    setViewObserver(nullptr);
    EXPECT_EQ(observer.content, 1);
}

TEST(GradientView, PaintsItsStopsTopToBottomWithItsBorderLine) {
    auto fade = std::make_shared<GradientView>(Rect(0, 0, 10, 48));
    // Clear, black at half alpha, black, black: the fade at the foot of a list.
    fade->setGradient(Gradient::evenlySpaced(
        {Color::clear(), Color::black().withAlpha(0.5), Color::black(), Color::black()}));
    EXPECT_EQ(fade->colorAt(0), Color::clear());
    EXPECT_NEAR(fade->colorAt(16).a, 0.5, 1e-9);
    EXPECT_EQ(fade->colorAt(40), Color::black());
    auto image = fade->renderContent();
    ASSERT_TRUE(image);
    EXPECT_LT(rgbaAt(*image, 5, 0)[3], 10);
    EXPECT_NEAR(rgbaAt(*image, 5, 16)[3], 128, 10);
    EXPECT_EQ(rgbaAt(*image, 5, 40)[3], 255);

    fade->setColors(Color::white(), Color::white());
    // The bottom border is a single line on the last row: row 47 is red while row 46 keeps the
    // white gradient.
    fade->setBottomBorderColor(Color::red());
    image = fade->renderContent();
    EXPECT_EQ(rgbaAt(*image, 5, 47), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(*image, 5, 46), (std::array<int, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace tdl
