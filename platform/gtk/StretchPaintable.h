#pragma once
// Draws an image with stretchable caps at any size: the corners as they are,
// the edges stretched along one axis and the middle along both, as the
// model's stretchable images mean.
#include <gtk/gtk.h>

#include <memory>

namespace tdl {

class Image;

namespace StretchPaintable {
// A paintable for image at any size: a texture for plain images, the capped
// drawing for stretchable ones; nullptr for none. The caller owns the reference.
GdkPaintable* forImage(const std::shared_ptr<Image>& image);
}  // namespace StretchPaintable

}  // namespace tdl
