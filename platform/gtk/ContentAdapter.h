#pragma once
// The native GTK widget inside a view's box (GtkLabel for a Label, GtkButton
// for a Button, GtkEntry for a TextField...): copies the model's content into
// it and turns the user's input on it back into the model's user calls.
#include <gtk/gtk.h>

#include <memory>

#include "platform/ui/UITypes.h"

namespace tdl {

class View;

class ContentAdapter {
  public:
    virtual ~ContentAdapter();
    ContentAdapter(const ContentAdapter&) = delete;
    ContentAdapter& operator=(const ContentAdapter&) = delete;

    // The widget placed in the box (owned by the adapter); nullptr when the
    // adapter only listens on the box (a scroll view).
    GtkWidget* widget() const { return widget_; }
    // Called once the box exists, for input that belongs to the box itself.
    virtual void attachToBox(GtkWidget* box) { (void)box; }
    // Copies the model's content and state into the widget; the widget's
    // signals raised meanwhile are not taken as the user's input.
    void refresh(View& view) {
        updating_ = true;
        update(view);
        updating_ = false;
    }
    // Space between the box's edges and the widget.
    virtual EdgeInsets insets(View& view) const;

    // The adapter for view's kind; nullptr for plain views (nothing to show
    // beyond the box's own background).
    static std::unique_ptr<ContentAdapter> forView(View& view);
    // A widget given by a provider (the web engine's view): shown as it is.
    static std::unique_ptr<ContentAdapter> forWidget(View& view, GtkWidget* widget);

  protected:
    ContentAdapter(View& view, GtkWidget* widget);
    // The view, held strongly for the length of a call into the model.
    std::shared_ptr<View> lockView() const;
    virtual void update(View& view) = 0;
    View* view_;
    GtkWidget* widget_;
    // True while update() changes the widget: its signals are not input then.
    bool updating_ = false;
};

// Pango/GdkTexture helpers shared by the adapters and the shell.
class Font;
class Image;
struct Color;
PangoAttrList* makeTextAttributes(const Font& font, const Color& color);
// A texture of the image's pixels, cached while the image lives; nullptr for none.
GdkTexture* textureForImage(const std::shared_ptr<Image>& image);

}  // namespace tdl
