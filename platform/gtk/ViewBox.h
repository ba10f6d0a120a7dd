#pragma once
// The GTK widget that stands for one View: it draws the view's background,
// border and rounded corners, clips when asked, and places its children at the
// frames the mirror gives them (never at GTK's own preferred sizes).
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/foundation/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/UITypes.h"

namespace tdl {

class Image;

struct BoxAppearance {
    Color background = Color::clear();
    // Tiled over the background from the box's top left corner (none when null).
    std::shared_ptr<Image> pattern;
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    bool clips = false;
    // Children are drawn shifted by minus this (the view's bounds origin: a scroll offset).
    Point boundsOrigin;
    bool operator==(const BoxAppearance&) const = default;
};

namespace ViewBox {

// A new box (floating reference, as GTK constructors return).
GtkWidget* create();
bool isBox(GtkWidget* widget);
void setAppearance(GtkWidget* box, const BoxAppearance& appearance);
BoxAppearance appearance(GtkWidget* box);
// The size the box asks for when it is the top of a window (the screen).
void setNaturalSize(GtkWidget* box, Size size);
// Called from the box's allocation whenever GTK gives it another size (the
// screen in a window the user resizes). Runs inside GTK's layout: change no
// widget there, schedule the work.
void setResizeHandler(GtkWidget* box, std::function<void(Size)> handler);
// Whether a click on the box itself (not on a child) picks it. Off by default:
// clicks on plain views fall through to the screen, which hands them to the
// model's hit testing; native widgets inside still take their own clicks.
void setPickable(GtkWidget* box, bool pickable);
// Otherwise a click on the box itself picks it where takesPointer says so,
// asked with the point in the box's bounds coordinates (the bounds origin
// added). The model answers it, so that a view that takes touches keeps the
// pointer from what lies under it. Empty (the default) or cleared: never.
void setPointerTest(GtkWidget* box, std::function<bool(Point)> takesPointer);

// How a child of a box is placed: at a frame in the box's bounds coordinates,
// turned by transform around its centre; or filling the box, inset.
void placeChild(GtkWidget* child, Rect frame, const AffineTransform& transform = {});
void fillBox(GtkWidget* child, EdgeInsets insets = {});
// The frame given by placeChild (zero rectangle for filling children).
Rect childFrame(GtkWidget* child);

// Appends child on top of box's children (after `after`, or first when after is nullptr).
void insertChildAfter(GtkWidget* box, GtkWidget* child, GtkWidget* after);

}  // namespace ViewBox
}  // namespace tdl
