#pragma once
// A picture of the screen (a screenshot read back from its PNG) and the checks
// a test makes on it: a label's text, or an image, drawn where the view tree
// places it. A blank, black or shifted picture fails them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace tdl {

class Label;
class View;

class ScreenPicture {
  public:
    // Where a label's text should appear on the picture and in what colour.
    struct TextSpot {
        std::string text;
        Rect box;  // screen points
        Color colour;
    };

    explicit ScreenPicture(std::shared_ptr<const Image> picture);
    // nullopt when the file is missing or not a picture.
    static std::optional<ScreenPicture> fromFile(const std::string& path);

    Size size() const { return picture_->size(); }

    // Share (0..1) of the pixels of rect (clipped to the picture) within
    // tolerance (per channel, 0..255) of colour; 0 for an empty rect.
    double shareOfColour(Rect rect, Color colour, int tolerance = 48) const;
    // Text in the spot's colour is drawn in its box: glyph pixels of that
    // colour and, between them, pixels of another (the background).
    bool showsText(const TextSpot& spot) const;
    // Share (0..1) of the opaque pixels of image, drawn with its top left
    // corner at origin (screen points, one pixel per point), that the picture
    // shows in their own colour.
    double shareOfImageShown(const Image& image, Point origin, int tolerance = 48) const;

    // The text boxes of every label with text shown under root (hidden and
    // transparent branches left out) that lie whole inside visible (screen
    // points): where the tree says text is drawn.
    static std::vector<TextSpot> textSpotsUnder(const View& root, Rect visible);
    // Where a single-line label draws its text, in screen points.
    static Rect textBoxOf(const Label& label);

  private:
    std::shared_ptr<const Image> picture_;
};

}  // namespace tdl
