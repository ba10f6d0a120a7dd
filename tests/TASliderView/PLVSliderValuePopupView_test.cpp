// The speed bubble drawn headless into an image: a dark, slightly transparent
// rounded body, the pointer down to the thumb, and the value in white, centred.
#include "TASliderView/PLVSliderValuePopupView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include "TASliderView/PLVValueTrackingSlider.h"
#include "platform/ui/Image.h"

namespace tdl {
namespace {

// Straight RGBA of one pixel.
std::array<int, 4> rgbaAt(const Image& image, int x, int y) {
    // Rows are stride bytes apart and pixels 4 bytes each; for example, with a stride of 320,
    // pixel (3, 20) starts at 20 * 320 + 3 * 4 = 6412.
    const uint8_t* p = image.rgba().data() + size_t(y) * size_t(image.stride()) + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct Extent {
    // Left and top start very high and right and bottom at -1, so the first hit sets all four;
    // with a count of 0 the centres mean nothing.
    int count = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
};

// Where the text's light pixels are.
Extent lightPixels(const Image& image) {
    // Counts pixels whose red exceeds 128: the body is black, so only the white text passes.
    Extent e;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (rgbaAt(image, x, y)[0] > 128) {
                ++e.count;
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

TEST(SpeedBubble, DrawsABodyWithAPointerAndTheValueCentredInIt) {
    // 80 x 50: the body is floor(50 * 0.8) = 40 high; the pointer reaches (40, 50).
    auto bubble = std::make_shared<PLVSliderValuePopupView>(Rect(0, 0, 80, 50));
    bubble->setValue(1.0f);
    auto image = bubble->renderContent();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 80);
    ASSERT_EQ(image->pixelHeight(), 50);

    struct Probe {
        int x, y;
        int alpha;  // 204 = 0.8 of 255; 0 = nothing drawn
        const char* where;
    };
    const Probe probes[] = {
        {3, 20, 204, "body, left edge"},
        {76, 20, 204, "body, right edge"},
        {40, 2, 204, "body, top"},
        {0, 0, 0, "rounded corner"},
        {79, 39, 0, "rounded corner"},
        {40, 46, 204, "pointer"},
        {40, 41, 204, "pointer, where it meets the body"},
        {31, 44, 0, "beside the pointer"},
        {5, 45, 0, "below the body"},
    };
    for (const Probe& p : probes) {
        auto px = rgbaAt(*image, p.x, p.y);
        // A tolerance of 3 allows for rounding 0.8 * 255 to 204 and for anti-aliasing.
        EXPECT_NEAR(px[3], p.alpha, 3) << p.where << " at " << p.x << "," << p.y;
        if (p.alpha) {
            // Where something is drawn, it must be black: red stays under 10.
            EXPECT_LT(px[0], 10) << p.where << " is black";
        }
    }

    Extent text = lightPixels(*image);
    EXPECT_GT(text.count, 40) << "the value is drawn";
    EXPECT_NEAR(text.centreX(), 40, 3) << "centred across the bubble";
    // About 20 is half the 40-high body; centring over the full 50 would give about 25.
    EXPECT_NEAR(text.centreY(), 20, 4) << "centred in the body, not the pointer";
    // The text must end above row 40, where the pointer begins.
    EXPECT_LT(text.bottom, 40);
}

TEST(SpeedBubble, NoTextDrawsOnlyTheShape) {
    auto bubble = std::make_shared<PLVSliderValuePopupView>(Rect(0, 0, 80, 50));
    bubble->setValue(2.5f);
    bubble->setText(std::nullopt);
    auto image = bubble->renderContent();
    ASSERT_TRUE(image);
    // No light pixels at all, while the body at (40, 20) still has its 204 alpha.
    EXPECT_EQ(lightPixels(*image).count, 0);
    EXPECT_NEAR(rgbaAt(*image, 40, 20)[3], 204, 3);
}

TEST(SpeedBubble, TheSliderShowsItsValueInTheBubbleAboveTheThumb) {
    auto slider = std::make_shared<PLVValueTrackingSlider>(Rect(5, 46, 290, 20));
    slider->setMinimumValue(0.5f);
    slider->setMaximumValue(2.5f);
    struct Case {
        float value;
        const char* text;
    };
    // The text is the value with two decimals followed by X, so 1.01 gives "1.01X".
    const Case cases[] = {{0.5f, "0.50X"}, {1.0f, "1.00X"}, {2.5f, "2.50X"}, {1.01f, "1.01X"}};
    int previousLeft = -1;
    for (const Case& c : cases) {
        slider->setValue(c.value);
        // The bubble is repositioned explicitly after each value change.
        slider->positionAndUpdatePopupView();
        auto bubble = slider->valuePopupView();
        EXPECT_EQ(bubble->text().value_or(""), c.text);
        Rect thumb = slider->thumbRect();
        // The bubble's horizontal centre must equal the thumb's.
        EXPECT_DOUBLE_EQ(bubble->frame().x() + bubble->frame().width() / 2, thumb.x() + thumb.width() / 2)
            << c.text;
        EXPECT_LT(bubble->frame().maxY(), thumb.maxY()) << c.text;
        auto image = bubble->renderContent();
        ASSERT_TRUE(image);
        Extent text = lightPixels(*image);
        EXPECT_GT(text.count, 40) << c.text;
        // The cases run 0.5, 1.0, 2.5, 1.01, so at 2.5 previousLeft holds the bubble's x at 1.0,
        // and the bubble must have moved right.
        if (c.value == 2.5f) {
            EXPECT_GT(bubble->frame().x(), previousLeft);
        }
        previousLeft = static_cast<int>(bubble->frame().x());
    }
}

}  // namespace
}  // namespace tdl
