/*
 * Checks a screenshot against what the view tree says should be drawn. Pixel colours are compared
 * per red, green and blue channel within a tolerance, and rects and origins in screen points are
 * used directly as pixel coordinates. Each check returns a share of matching pixels rather than a
 * yes or no. textSpotsUnder and textBoxOf turn labels into boxes and colours, which showsText then
 * tests against the picture.
 */
#include "platform/testing/ScreenPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace tdl {

namespace {

// Maps a 0..1 colour component to 0..255, clamping first; 0.5 gives 127.5, which rounds to 128.
int channel(double c) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

// Compares red, green and blue only; alpha is ignored.
bool near(const uint8_t* px, int r, int g, int b, int tolerance) {
    return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance &&
           std::abs(px[2] - b) <= tolerance;
}

bool inside(Rect inner, Rect outer) {
    return inner.x() >= outer.x() && inner.y() >= outer.y() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

}  // namespace

ScreenPicture::ScreenPicture(std::shared_ptr<const Image> picture) : picture_(std::move(picture)) {}

std::optional<ScreenPicture> ScreenPicture::fromFile(const std::string& path) {
    auto image = Image::fromFile(path);
    if (!image) return std::nullopt;
    return ScreenPicture(image);
}

// The rect is widened outward to whole pixels, then clipped to the picture. For example, x 1.5,
// width 3 and y 2.2, height 1 cover columns 1 to 4 and rows 2 to 3, eight pixels.
double ScreenPicture::shareOfColour(Rect rect, Color colour, int tolerance) const {
    const int x0 = std::max(0, static_cast<int>(std::floor(rect.x())));
    const int y0 = std::max(0, static_cast<int>(std::floor(rect.y())));
    const int x1 = std::min(picture_->pixelWidth(), static_cast<int>(std::ceil(rect.maxX())));
    const int y1 = std::min(picture_->pixelHeight(), static_cast<int>(std::ceil(rect.maxY())));
    if (x1 <= x0 || y1 <= y0) return 0;
    const int r = channel(colour.r), g = channel(colour.g), b = channel(colour.b);
    const uint8_t* pixels = picture_->rgba().data();
    long matching = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (near(pixels + y * picture_->stride() + x * 4, r, g, b, tolerance)) ++matching;
    return static_cast<double>(matching) / ((x1 - x0) * static_cast<double>(y1 - y0));
}

bool ScreenPicture::showsText(const TextSpot& spot) const {
    // Glyphs cover a part of their box, never all of it; anti-aliased edges
    // are left out by the tolerance, the strokes' cores are not.
    const double share = shareOfColour(spot.box, spot.colour);
    return share >= 0.03 && share <= 0.75;
}

double ScreenPicture::shareOfImageShown(const Image& image, Point origin, int tolerance) const {
    // Image pixels per point, at least 1. A 40 x 40 pixel @2x image is checked as 20 x 20 screen
    // pixels, sampling its pixels at even coordinates.
    const int scale = std::max(1, static_cast<int>(std::lround(image.scale())));
    const int ox = static_cast<int>(std::lround(origin.x)), oy = static_cast<int>(std::lround(origin.y));
    const uint8_t* src = image.rgba().data();
    const uint8_t* pixels = picture_->rgba().data();
    long opaque = 0, shown = 0;
    // One screen pixel per point: an @2x image is sampled at every other pixel.
    for (int y = 0; y < image.pixelHeight() / scale; ++y)
        for (int x = 0; x < image.pixelWidth() / scale; ++x) {
            const uint8_t* s = src + (y * scale) * image.stride() + (x * scale) * 4;
            // Pixels with alpha under 250 would be blended with what lies beneath, so they are not
            // compared.
            if (s[3] < 250) continue;
            ++opaque;
            const int px = ox + x, py = oy + y;
            // An opaque pixel that falls off the picture counts against the share, since it is
            // counted in opaque but never in shown.
            if (px < 0 || py < 0 || px >= picture_->pixelWidth() || py >= picture_->pixelHeight()) continue;
            if (near(pixels + py * picture_->stride() + px * 4, s[0], s[1], s[2], tolerance)) ++shown;
        }
    // 0 when the image has no opaque pixel at all.
    return opaque ? static_cast<double>(shown) / opaque : 0;
}

Rect ScreenPicture::textBoxOf(const Label& label) {
    Rect bounds = label.convertRectToView(label.bounds(), nullptr);
    Size text = label.sizeThatFits({0, 0});
    // The box is the fitted text size, capped by the label's bounds and by one line of the font,
    // then centred vertically. With bounds 200 wide, text 80 wide and centre alignment, x moves
    // right by 60.
    const double w = std::min(text.width, bounds.width());
    const double h = std::min(label.font().lineHeight(), bounds.height());
    double x = bounds.x();
    if (label.textAlignment() == TextAlignment::Center)
        x += (bounds.width() - w) / 2;
    else if (label.textAlignment() == TextAlignment::Right)
        x += bounds.width() - w;
    return Rect(x, bounds.y() + (bounds.height() - h) / 2, w, h);
}

std::vector<ScreenPicture::TextSpot> ScreenPicture::textSpotsUnder(const View& root, Rect visible) {
    std::vector<TextSpot> out;
    std::function<void(const View&)> walk = [&](const View& v) {
        // Returning here drops the whole branch, so labels inside a hidden or near-transparent
        // parent are never listed.
        if (v.isHidden() || v.alpha() < View::MinimumVisibleAlpha) return;
        if (auto* label = dynamic_cast<const Label*>(&v); label && !label->text().empty()) {
            Rect box = textBoxOf(*label);
            // Labels whose box is empty or reaches outside visible are left out.
            if (box.width() > 0 && box.height() > 0 && inside(box, visible))
                out.push_back({label->text(), box,
                               label->isHighlighted() ? label->highlightedTextColor() : label->textColor()});
        }
        for (const auto& s : v.subviews()) walk(*s);
    };
    walk(root);
    return out;
}

}  // namespace tdl
