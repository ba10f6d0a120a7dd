// The screenshot checks tell a drawn screen from a blank, filled or shifted one.
#include "platform/testing/ScreenPicture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace tdl {
namespace {

// Picture size in pixels; each pixel is four RGBA bytes.
constexpr int kWidth = 100, kHeight = 50;

// A white picture.
std::vector<uint8_t> whitePixels() {
    // Every byte is 255, so each pixel is opaque white.
    return std::vector<uint8_t>(kWidth * kHeight * 4, 255);
}

void put(std::vector<uint8_t>& px, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    // Row-major offset: pixel (3, 2) starts at byte (2 * 100 + 3) * 4 = 812.
    uint8_t* p = px.data() + (y * kWidth + x) * 4;
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
}

ScreenPicture picture(std::vector<uint8_t> px) {
    return ScreenPicture(Image::fromRGBA(kWidth, kHeight, std::move(px)));
}

// Dark "strokes" (every third column) in the box 10,10 40x20, as glyphs cover part of their box.
std::vector<uint8_t> withStrokes() {
    auto px = whitePixels();
    // Rows 14 to 25 and columns 10, 13, and so on up to 49: 14 columns of 12 pixels, all within
    // the box's x 10 to 50 and y 10 to 30.
    for (int y = 14; y < 26; ++y)
        for (int x = 10; x < 50; x += 3) put(px, x, y, 20, 20, 20);
    return px;
}

TEST(ScreenPicture, TextIsSeenOnlyWhereItIsDrawnAndNotInBlankOrFilledPictures) {
    const ScreenPicture::TextSpot spot{"Downloads", Rect(10, 10, 40, 20), Color::black()};
    struct Case {
        const char* what;
        std::vector<uint8_t> pixels;
        ScreenPicture::TextSpot spot;
        bool seen;
    };
    // Every pixel is set to the text's colour, so a check that only looked for that colour would
    // wrongly see text.
    auto black = whitePixels();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) put(black, x, y, 0, 0, 0);
    ScreenPicture::TextSpot shifted = spot;
    // Moves the box to x 55 to 95, where no strokes were drawn.
    shifted.box.origin.x += 45;
    ScreenPicture::TextSpot otherColour = spot;
    otherColour.colour = Color::red();
    const Case cases[] = {
        {"drawn there", withStrokes(), spot, true},
        {"blank picture", whitePixels(), spot, false},
        {"filled with the text's colour", black, spot, false},
        {"drawn elsewhere", withStrokes(), shifted, false},
        {"drawn in another colour", withStrokes(), otherColour, false},
    };
    for (const auto& c : cases) EXPECT_EQ(picture(c.pixels).showsText(c.spot), c.seen) << c.what;
}

TEST(ScreenPicture, AnImageIsFoundByItsOpaquePixelsAtItsPlace) {
    // A 6x6 red square with a transparent frame of one pixel.
    std::vector<uint8_t> icon(8 * 8 * 4, 0);
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x) {
            uint8_t* p = icon.data() + (y * 8 + x) * 4;
            p[0] = 200, p[3] = 255;
        }
    auto image = Image::fromRGBA(8, 8, icon);
    auto px = whitePixels();
    // Screen pixels 61 to 66 by 21 to 26 match the icon placed at (60, 20), because its opaque
    // square starts one pixel in.
    for (int y = 21; y < 27; ++y)
        for (int x = 61; x < 67; ++x) put(px, x, y, 200, 0, 0);
    ScreenPicture drawn = picture(px);
    EXPECT_DOUBLE_EQ(drawn.shareOfImageShown(*image, {60, 20}), 1.0);
    // At (63, 20) the opaque pixels cover x 64 to 69, of which only 64 to 66 are red: 3 of 6
    // columns, a share of 0.5.
    EXPECT_LT(drawn.shareOfImageShown(*image, {63, 20}), 0.6) << "three points off";
    EXPECT_DOUBLE_EQ(drawn.shareOfImageShown(*image, {0, 0}), 0.0);
    EXPECT_DOUBLE_EQ(picture(whitePixels()).shareOfImageShown(*image, {60, 20}), 0.0);
}

TEST(ScreenPicture, TextSpotsAreTheShownLabelsInsideTheVisibleArea) {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    // The container sits 100 points down, so its labels' screen y is their own y plus 100.
    auto container = std::make_shared<View>(Rect(0, 100, 320, 50));
    root->addSubview(container);
    auto make = [](const char* text, Rect frame, TextAlignment alignment = TextAlignment::Left) {
        auto l = std::make_shared<Label>(frame);
        l->setText(text);
        l->setTextAlignment(alignment);
        return l;
    };
    auto shown = make("Shown", Rect(10, 10, 200, 30));
    auto right = make("Right", Rect(10, 10, 200, 30), TextAlignment::Right);
    auto hidden = make("Hidden", Rect(10, 10, 200, 30));
    hidden->setHidden(true);
    auto clear = make("Transparent", Rect(10, 10, 200, 30));
    clear->setAlpha(0);
    // At y 400 in the container, this label lands at screen y 500, outside the 480-point visible
    // area.
    auto below = make("Below", Rect(10, 400, 200, 30));
    auto empty = make("", Rect(10, 10, 200, 30));
    for (auto& l : {shown, right, hidden, clear, below, empty}) container->addSubview(l);

    auto spots = ScreenPicture::textSpotsUnder(*root, Rect(0, 0, 320, 480));
    std::vector<std::string> texts;
    for (const auto& s : spots) texts.push_back(s.text);
    // The hidden, transparent, off-screen and empty labels are left out; the two kept ones come in
    // subview order.
    EXPECT_EQ(texts, (std::vector<std::string>{"Shown", "Right"}));
    ASSERT_EQ(spots.size(), 2u);
    // Placed in screen points, inside the label, on the side of its alignment.
    EXPECT_DOUBLE_EQ(spots[0].box.x(), 10);
    EXPECT_GT(spots[0].box.y(), 110);
    EXPECT_LT(spots[0].box.maxY(), 140);
    EXPECT_DOUBLE_EQ(spots[1].box.maxX(), 210);
}

}  // namespace
}  // namespace tdl
