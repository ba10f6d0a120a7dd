/*
 * Builds and drives the GTK 4 widget that shows each model view. forView and forWidget pick one
 * adapter subclass per kind of view; the base constructor takes ownership of the widget, update
 * copies the model's state onto it, and the signal and event handlers send the user's input back
 * to the model through lockView. lockView returns nothing while updating_ is set, so changes that
 * update makes to a widget are not reported to the model as user input. The base destructor
 * disconnects every handler whose data is the adapter, on the widget and on each of its
 * controllers, before it lets the widget go. Free helpers turn model colours, alignments and fonts
 * into GTK and Pango values, and textureForImage keeps one GDK texture per live image.
 */
#include "platform/gtk/ContentAdapter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "platform/gtk/StretchPaintable.h"
#include "platform/gtk/VideoSurfaceAdapter.h"
#include "platform/gtk/ViewBox.h"
#include "platform/gtk/WebKitEngine.h"
#include "platform/media/VideoSurfaceView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawnView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PangoFont.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollDragRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {

guint16 channel(double v) {
    // Maps 0…1 onto 0…65535 with rounding, clamping values outside that range first; for example
    // 0.5 gives 32767.5 + 0.5, which is 32768.
    return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
}

float alignmentX(TextAlignment a) {
    // Justified and any other alignment start at the left edge.
    switch (a) {
        case TextAlignment::Center:
            return 0.5f;
        case TextAlignment::Right:
            return 1.0f;
        default:
            return 0.0f;
    }
}

GtkAlign toAlign(ContentHorizontalAlignment a) {
    // Center and any other value centre the content.
    switch (a) {
        case ContentHorizontalAlignment::Left:
            return GTK_ALIGN_START;
        case ContentHorizontalAlignment::Right:
            return GTK_ALIGN_END;
        case ContentHorizontalAlignment::Fill:
            return GTK_ALIGN_FILL;
        default:
            return GTK_ALIGN_CENTER;
    }
}

GtkAlign toAlign(ContentVerticalAlignment a) {
    switch (a) {
        case ContentVerticalAlignment::Top:
            return GTK_ALIGN_START;
        case ContentVerticalAlignment::Bottom:
            return GTK_ALIGN_END;
        case ContentVerticalAlignment::Fill:
            return GTK_ALIGN_FILL;
        default:
            return GTK_ALIGN_CENTER;
    }
}

GtkContentFit toContentFit(ContentMode mode) {
    switch (mode) {
        case ContentMode::ScaleToFill:
            return GTK_CONTENT_FIT_FILL;
        case ContentMode::ScaleAspectFit:
            return GTK_CONTENT_FIT_CONTAIN;
        case ContentMode::ScaleAspectFill:
            return GTK_CONTENT_FIT_COVER;
        default:
            return GTK_CONTENT_FIT_SCALE_DOWN;  // centred, shrunk only when it does not fit
    }
}

// Shows image (with its stretchable caps) in picture; an absent image hides it.
void setPaintable(GtkWidget* picture, const std::shared_ptr<Image>& image) {
    // The picture keeps its own reference, so the reference taken here is dropped once it has been
    // handed over; a null paintable also hides the picture.
    GdkPaintable* paintable = StretchPaintable::forImage(image);
    gtk_picture_set_paintable(GTK_PICTURE(picture), paintable);
    gtk_widget_set_visible(picture, paintable != nullptr);
    if (paintable) g_object_unref(paintable);
}

// The pointer position of a GDK event in widget's coordinates.
std::optional<Point> eventPoint(GtkWidget* widget, GdkEvent* event) {
    // GDK reports the position on the surface. Subtracting the native's surface transform gives
    // the native widget's own coordinates, which are then carried into widget's coordinates. The
    // result is nullopt when the event has no position, the widget is not inside a native, or GTK
    // cannot relate the two widgets.
    double x = 0, y = 0;
    if (!gdk_event_get_position(event, &x, &y)) return std::nullopt;
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native) return std::nullopt;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x - nx), static_cast<float>(y - ny));
    graphene_point_t out;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), widget, &in, &out)) return std::nullopt;
    return Point{out.x, out.y};
}

// Whether the pointer position of a GDK event lies inside widget.
bool eventInside(GtkWidget* widget, GdkEvent* event) {
    auto at = eventPoint(widget, event);
    // gtk_widget_contains expects the widget's own coordinates, which eventPoint supplies.
    return at && gtk_widget_contains(widget, at->x, at->y);
}

bool isPress(GdkEvent* e) {
    GdkEventType t = gdk_event_get_event_type(e);
    // Only the primary mouse button counts; any touch sequence beginning counts.
    return (t == GDK_BUTTON_PRESS && gdk_button_event_get_button(e) == GDK_BUTTON_PRIMARY) ||
           t == GDK_TOUCH_BEGIN;
}

bool isRelease(GdkEvent* e) {
    GdkEventType t = gdk_event_get_event_type(e);
    return (t == GDK_BUTTON_RELEASE && gdk_button_event_get_button(e) == GDK_BUTTON_PRIMARY) ||
           t == GDK_TOUCH_END;
}

bool isCancel(GdkEvent* e) {
    return gdk_event_get_event_type(e) == GDK_TOUCH_CANCEL;
}

// Sees presses and releases before the widget's own gestures, without taking them.
GtkEventController* addPressWatcher(GtkWidget* widget, GCallback callback, gpointer data) {
    // The capture phase runs before the gestures of the widget and its children, and the handlers
    // connected here return FALSE, so those gestures still receive every event.
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    g_signal_connect(legacy, "event", callback, data);
    gtk_widget_add_controller(widget, legacy);
    return legacy;
}

// A style of one widget's own (a shadow, a padding), replaced as a whole when
// the model's value changes.
class OwnStyle {
  public:
    ~OwnStyle() { clear(); }
    void set(GtkWidget* widget, const std::string& css) {
        // Unchanged CSS is not parsed again.
        if (css == css_) return;
        // The provider is made, and the widget recorded, only on the first set after construction
        // or clear; later calls must pass the same widget, since the style stays attached to the
        // first one.
        if (!provider_) {
            widget_ = widget;
            provider_ = gtk_css_provider_new();
            // One step above application priority, so this widget's own style wins over a
            // stylesheet added at application priority.
            gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                           GTK_STYLE_PROVIDER(provider_),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        }
        css_ = css;
        gtk_css_provider_load_from_data(provider_, css.c_str(), -1);
    }
    void clear() {
        // After a clear, css_ is empty and the provider gone, so the next set attaches a fresh
        // provider.
        if (!provider_) return;
        gtk_style_context_remove_provider(gtk_widget_get_style_context(widget_),
                                          GTK_STYLE_PROVIDER(provider_));
        g_object_unref(provider_);
        provider_ = nullptr;
        css_.clear();
    }

  private:
    GtkWidget* widget_ = nullptr;
    GtkCssProvider* provider_ = nullptr;
    std::string css_;
};

std::string cssColor(const Color& c) {
    char alpha[G_ASCII_DTOSTR_BUF_SIZE];
    // g_ascii_formatd always writes a point, where printf in a comma locale would write "0,500"
    // and break the CSS.
    g_ascii_formatd(alpha, sizeof alpha, "%.3f", std::clamp(c.a, 0.0, 1.0));  // a point whatever the locale
    // Shifting the 16-bit channel right by 8 gives the 0…255 that CSS rgba wants; 1.0 gives 65535
    // >> 8 = 255, 0.5 gives 32768 >> 8 = 128.
    return "rgba(" + std::to_string(channel(c.r) >> 8) + "," + std::to_string(channel(c.g) >> 8) + "," +
           std::to_string(channel(c.b) >> 8) + "," + alpha + ")";
}

// ---------------------------------------------------------------- Label

class LabelAdapter : public ContentAdapter {
  public:
    explicit LabelAdapter(View& v) : ContentAdapter(v, gtk_label_new(nullptr)) {
        gtk_widget_add_css_class(widget_, "tdl-label");
    }
    void update(View& v) override {
        auto& l = static_cast<Label&>(v);
        GtkLabel* label = GTK_LABEL(widget_);
        // The text is set only when it differs, sparing GTK a relayout on each update.
        if (l.text() != gtk_label_get_text(label)) gtk_label_set_text(label, l.text().c_str());
        Color color = l.isHighlighted() ? l.highlightedTextColor() : l.textColor();
        // A disabled label is drawn at 45% of its colour's alpha; an opaque colour becomes alpha
        // 0.45.
        if (!l.isEnabled()) color = color.withAlpha(color.a * 0.45);
        PangoAttrList* attrs = fittingAttributes(l, color);
        gtk_label_set_attributes(label, attrs);
        pango_attr_list_unref(attrs);
        // A clear or absent shadow removes the label's own style entirely. Otherwise the offset is
        // rounded to whole pixels with no blur; an offset of (0, −1) gives "text-shadow: 0px -1px
        // 0 rgba(…)".
        if (auto shadow = l.shadowColor(); shadow && !shadow->isClear()) {
            Size o = l.shadowOffset();
            shadow_.set(widget_,
                        "label { text-shadow: " + std::to_string(static_cast<int>(std::lround(o.width))) +
                            "px " + std::to_string(static_cast<int>(std::lround(o.height))) + "px 0 " +
                            cssColor(*shadow) + "; }");
        } else {
            shadow_.clear();
        }
        // The label's text always sits vertically centred in its frame.
        gtk_label_set_xalign(label, alignmentX(l.textAlignment()));
        gtk_label_set_yalign(label, 0.5f);
        switch (l.textAlignment()) {
            case TextAlignment::Center:
                gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
                break;
            case TextAlignment::Right:
                gtk_label_set_justify(label, GTK_JUSTIFY_RIGHT);
                break;
            case TextAlignment::Justified:
                gtk_label_set_justify(label, GTK_JUSTIFY_FILL);
                break;
            default:
                gtk_label_set_justify(label, GTK_JUSTIFY_LEFT);
                break;
        }
        // Truncation at the end is the default, also for the wrapping and clipping modes; only
        // TruncateHead and TruncateMiddle choose another place.
        PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_END;
        if (l.lineBreakMode() == LineBreakMode::TruncateHead) ellipsize = PANGO_ELLIPSIZE_START;
        if (l.lineBreakMode() == LineBreakMode::TruncateMiddle) ellipsize = PANGO_ELLIPSIZE_MIDDLE;
        // One line means single-line mode without wrapping; zero means as many wrapped lines as
        // the text needs, passed to GTK as −1; any larger count is the line limit.
        const int lines = l.numberOfLines();
        gtk_label_set_single_line_mode(label, lines == 1);
        gtk_label_set_wrap(label, lines != 1);
        gtk_label_set_wrap_mode(label, l.lineBreakMode() == LineBreakMode::CharacterWrap
                                           ? PANGO_WRAP_CHAR
                                           : PANGO_WRAP_WORD_CHAR);
        gtk_label_set_lines(label, lines > 0 ? lines : -1);
        // Ellipsizing also lets the label be narrower than its text, as the frame wants.
        gtk_label_set_ellipsize(label, lines == 0 ? PANGO_ELLIPSIZE_NONE : ellipsize);
    }

  private:
    // The model sized one-line labels with its approximate metrics; where the
    // desktop's face runs a little wider, a slightly smaller size shows the
    // whole text instead of an ellipsis.
    PangoAttrList* fittingAttributes(const Label& l, const Color& color) {
        // The model's font and colour are returned as they are unless this is a one-line label
        // with text and a positive width whose measured text is wider than the frame.
        PangoAttrList* attrs = makeTextAttributes(l.font(), color);
        const double width = l.bounds().width();
        if (l.numberOfLines() != 1 || l.text().empty() || width <= 0) return attrs;
        // The layout comes from the label widget, so it measures with the same font map and
        // settings that the label draws with.
        PangoLayout* layout = gtk_widget_create_pango_layout(widget_, l.text().c_str());
        pango_layout_set_attributes(layout, attrs);
        int textWidth = 0;
        pango_layout_get_pixel_size(layout, &textWidth, nullptr);
        g_object_unref(layout);
        if (textWidth <= width) return attrs;
        constexpr double kSmallest = 0.75;  // of the model's size; below that an ellipsis reads better
        // Example: a 17 pt font, a frame 100 px wide and text 110 px wide give a scale of 0.909;
        // 17 × 0.909 × 2 = 30.9 floors to 30, so the text is set at 15 pt. Text 200 px wide is
        // held at the 0.75 floor: 12.75 × 2 = 25.5 floors to 25, giving 12.5 pt, and the label
        // ellipsizes the rest.
        double scale = std::max(kSmallest, width / textWidth);
        pango_attr_list_unref(attrs);
        // Sizes are floored to half points, so the smaller text never ends up wider than the scale
        // allows.
        return makeTextAttributes(l.font().withSize(std::floor(l.font().pointSize() * scale * 2) / 2), color);
    }
    OwnStyle shadow_;
};

// ---------------------------------------------------------------- Button

class ButtonAdapter : public ContentAdapter {
  public:
    // The button holds an overlay: a picture stretched to fill as the background, with a row of
    // image and title laid over it. The rounded style is chosen from the button type once, here.
    explicit ButtonAdapter(View& v) : ContentAdapter(v, gtk_button_new()) {
        gtk_widget_add_css_class(widget_, "tdl-button");
        if (static_cast<Button&>(v).buttonType() == ButtonType::RoundedRect)
            gtk_widget_add_css_class(widget_, "tdl-rounded");
        // A click does not take keyboard focus, for example away from a text field being edited.
        gtk_widget_set_focus_on_click(widget_, FALSE);
        overlay_ = gtk_overlay_new();
        background_ = gtk_picture_new();
        gtk_picture_set_content_fit(GTK_PICTURE(background_), GTK_CONTENT_FIT_FILL);
        gtk_picture_set_can_shrink(GTK_PICTURE(background_), TRUE);
        gtk_overlay_set_child(GTK_OVERLAY(overlay_), background_);
        row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        image_ = gtk_picture_new();
        gtk_picture_set_can_shrink(GTK_PICTURE(image_), TRUE);
        gtk_picture_set_content_fit(GTK_PICTURE(image_), GTK_CONTENT_FIT_CONTAIN);
        title_ = gtk_label_new(nullptr);
        gtk_label_set_ellipsize(GTK_LABEL(title_), PANGO_ELLIPSIZE_MIDDLE);
        gtk_box_append(GTK_BOX(row_), image_);
        gtk_box_append(GTK_BOX(row_), title_);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), row_);
        gtk_button_set_child(GTK_BUTTON(widget_), overlay_);
        g_signal_connect(widget_, "clicked", G_CALLBACK(onClicked), this);
        // The press watcher and the clicked signal share the pressed_ and swallowClick_ flags, so
        // a pointer tap is reported once.
        addPressWatcher(widget_, G_CALLBACK(onEvent), this);
    }
    void update(View& v) override {
        auto& b = static_cast<Button&>(v);
        gtk_widget_set_sensitive(widget_, b.isEnabled());
        // A disabled button without pictures of its own for that state is
        // drawn faded, as the labels are and as GTK draws what it cannot use.
        const bool ownDisabledLook =
            b.imageForState(ControlState::Disabled) != b.imageForState(ControlState::Normal) ||
            b.backgroundImageForState(ControlState::Disabled) !=
                b.backgroundImageForState(ControlState::Normal) ||
            b.titleColorForState(ControlState::Disabled) != b.titleColorForState(ControlState::Normal);
        // The fade goes on the overlay, the button's content, at the same 45% that disabled labels
        // use.
        gtk_widget_set_opacity(
            overlay_, !b.isEnabled() && b.adjustsImageWhenDisabled() && !ownDisabledLook ? 0.45 : 1.0);
        setPaintable(background_, b.currentBackgroundImage());
        auto image = b.currentImage();
        setPaintable(image_, image);
        if (image) {
            // The image is asked for at its own size but no larger than the button; a 40 × 40
            // image in a 30 × 44 button asks for 30 × 40.
            Size fit = image->size();
            Rect r = b.bounds();
            gtk_widget_set_size_request(image_, static_cast<int>(std::min(fit.width, r.width())),
                                        static_cast<int>(std::min(fit.height, r.height())));
        }
        std::string title = b.currentTitle();
        GtkLabel* label = GTK_LABEL(title_);
        if (title != gtk_label_get_text(label)) gtk_label_set_text(label, title.c_str());
        // An empty title is hidden, so the row keeps no space for it.
        gtk_widget_set_visible(title_, !title.empty());
        PangoAttrList* attrs = makeTextAttributes(b.titleLabel()->font(), b.currentTitleColor());
        gtk_label_set_attributes(label, attrs);
        pango_attr_list_unref(attrs);
        // Only the left and right title insets are applied, as margins, and negative values count
        // as zero.
        EdgeInsets ti = b.titleEdgeInsets();
        gtk_widget_set_margin_start(title_, std::max(0, static_cast<int>(ti.left)));
        gtk_widget_set_margin_end(title_, std::max(0, static_cast<int>(ti.right)));
        gtk_widget_set_halign(row_, toAlign(b.contentHorizontalAlignment()));
        gtk_widget_set_valign(row_, toAlign(b.contentVerticalAlignment()));
    }
    // The button's content insets are returned in place of the base class's zero insets.
    EdgeInsets insets(View& v) const override { return static_cast<Button&>(v).contentEdgeInsets(); }

  private:
    // A pointer press is the touch going down; its release inside is the touch
    // up inside, and the click that GTK emits after it is then not a second tap.
    static gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
        // Press, release and cancel map onto touch down, touch up and touch cancel. Release and
        // cancel count only after a press seen here, so a release whose press went elsewhere is
        // ignored.
        auto* self = static_cast<ButtonAdapter*>(data);
        if (isPress(event)) {
            self->pressed_ = true;
            // A new press clears any swallow flag left from an earlier release.
            self->swallowClick_ = false;
            if (auto v = self->lockView()) static_cast<Control&>(*v).touchDown();
        } else if (isRelease(event) && self->pressed_) {
            self->pressed_ = false;
            bool inside = eventInside(self->widget_, event);
            // A release inside is followed by GTK's own clicked signal; this flag makes onClicked
            // drop that one click, because touchUp(inside) has already reported the tap.
            self->swallowClick_ = inside;
            if (auto v = self->lockView()) static_cast<Control&>(*v).touchUp(inside);
        } else if (isCancel(event) && self->pressed_) {
            self->pressed_ = false;
            if (auto v = self->lockView()) static_cast<Control&>(*v).touchCancel();
        }
        // FALSE leaves the event to GTK's own click gesture.
        return FALSE;
    }
    // Keyboard activation and programmatic activation arrive here only.
    static void onClicked(GtkButton*, gpointer data) {
        auto* self = static_cast<ButtonAdapter*>(data);
        // A click caused by update is not the user's.
        if (self->updating_) return;
        // The flag is consumed by one click only, so the next keyboard activation taps again.
        if (self->swallowClick_) {
            self->swallowClick_ = false;
            return;
        }
        // Reached by keyboard activation and programmatic clicks, which never pass through
        // onEvent, so they become one whole tap.
        if (auto v = self->lockView()) static_cast<Control&>(*v).tap();
    }
    GtkWidget* overlay_;
    GtkWidget* background_;
    GtkWidget* row_;
    GtkWidget* image_;
    GtkWidget* title_;
    bool pressed_ = false;
    bool swallowClick_ = false;
};

// ---------------------------------------------------------------- ImageView

class ImageViewAdapter : public ContentAdapter {
  public:
    explicit ImageViewAdapter(View& v) : ContentAdapter(v, gtk_picture_new()) {
        gtk_picture_set_can_shrink(GTK_PICTURE(widget_), TRUE);
    }
    void update(View& v) override {
        auto& iv = static_cast<ImageView&>(v);
        gtk_picture_set_content_fit(GTK_PICTURE(widget_), toContentFit(iv.contentMode()));
        auto image = iv.displayedImage();
        // Only a different image object replaces the paintable; the same object returned again is
        // left as it is, while the content fit is set on every update.
        if (image != shown_) {
            shown_ = image;
            GdkPaintable* paintable = StretchPaintable::forImage(image);
            gtk_picture_set_paintable(GTK_PICTURE(widget_), paintable);
            if (paintable) g_object_unref(paintable);
        }
    }

  private:
    std::shared_ptr<Image> shown_;
};

// ---------------------------------------------------------------- TextField

class TextFieldAdapter : public ContentAdapter {
  public:
    explicit TextFieldAdapter(View& v) : ContentAdapter(v, gtk_entry_new()) {
        gtk_widget_add_css_class(widget_, "tdl-entry");
        // A one-character minimum keeps the entry's own width request small, so the model's frame
        // decides its width.
        gtk_editable_set_width_chars(GTK_EDITABLE(widget_), 1);
        // The handler id is kept so onChanged can block this handler while it puts the model's
        // text back.
        changedHandler_ = g_signal_connect(widget_, "changed", G_CALLBACK(onChanged), this);
        g_signal_connect(widget_, "activate", G_CALLBACK(onActivate), this);
        g_signal_connect(widget_, "icon-press", G_CALLBACK(onIconPress), this);
        GtkEventController* focus = gtk_event_controller_focus_new();
        g_signal_connect(focus, "enter", G_CALLBACK(onFocusIn), this);
        gtk_widget_add_controller(widget_, focus);
    }
    void update(View& v) override {
        auto& f = static_cast<TextField&>(v);
        GtkEntry* entry = GTK_ENTRY(widget_);
        // The text and caret are reset only when the model differs. While the user types,
        // onChanged has already passed the same text to the model, so the caret stays where it is.
        if (f.text() != gtk_editable_get_text(GTK_EDITABLE(entry))) {
            gtk_editable_set_text(GTK_EDITABLE(entry), f.text().c_str());
            gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        }
        const char* placeholder = gtk_entry_get_placeholder_text(entry);
        // A widget without placeholder text compares as "", so an empty model placeholder sets
        // nothing.
        if (f.placeholder() != (placeholder ? placeholder : ""))
            gtk_entry_set_placeholder_text(entry, f.placeholder().c_str());
        gtk_entry_set_visibility(entry, !f.isSecureTextEntry());
        gtk_entry_set_alignment(entry, alignmentX(f.textAlignment()));
        PangoAttrList* attrs = makeTextAttributes(f.font(), f.textColor());
        gtk_entry_set_attributes(entry, attrs);
        pango_attr_list_unref(attrs);
        // Fields without a border get the plain style class; every other border style removes it.
        if (f.borderStyle() == TextBorderStyle::None)
            gtk_widget_add_css_class(widget_, "tdl-plain");
        else
            gtk_widget_remove_css_class(widget_, "tdl-plain");
        gtk_widget_set_sensitive(widget_, f.isEnabled());
        // Hidden side views reserve no room, so the padding falls back to the bare 4 px.
        setSidePadding(f.isLeftViewVisible() ? f.leftView()->frameWidth() : 0,
                       f.isRightViewVisible() ? f.rightView()->frameWidth() : 0);
        const char* clear = f.isClearButtonVisible() ? "edit-clear-symbolic" : nullptr;
        const char* shown = gtk_entry_get_icon_name(entry, GTK_ENTRY_ICON_SECONDARY);
        // The icon is changed only when it appears or disappears; its name is always the same.
        if ((clear == nullptr) != (shown == nullptr))
            gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY, clear);
        // Editing follows the model's first responder, both ways.
        GtkRoot* root = gtk_widget_get_root(widget_);
        GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
        // The focus may sit on a widget inside the entry, not on the entry itself, hence the
        // ancestor test.
        bool focused = focus && (focus == widget_ || gtk_widget_is_ancestor(focus, widget_));
        // The model's editing state wins: editing without focus grabs it, and focus without
        // editing is cleared from the window. Without a root nothing can be focused, so nothing is
        // grabbed.
        if (f.isEditing() && !focused && root)
            gtk_widget_grab_focus(widget_);
        else if (!f.isEditing() && focused)
            gtk_root_set_focus(root, nullptr);
    }

  private:
    static void onChanged(GtkEditable* editable, gpointer data) {
        auto* self = static_cast<TextFieldAdapter*>(data);
        if (self->updating_) return;
        auto v = self->lockView();
        if (!v) return;
        // The handler id is copied before the model is called, because setTextFromUser may destroy
        // this adapter; after that call only the editable, this copy and the held view are used.
        gulong handler = self->changedHandler_;
        std::string typed = gtk_editable_get_text(editable);
        auto& field = static_cast<TextField&>(*v);
        field.setTextFromUser(typed);
        // The delegate may refuse the change: show the model's text again.
        // (The adapter may be gone by now; only the widget is used.)
        if (field.text() != typed) {
            // Blocking the handler keeps the reset text from coming back into onChanged as new
            // typing.
            g_signal_handler_block(editable, handler);
            gtk_editable_set_text(editable, field.text().c_str());
            // The caret goes to the end of the model's text.
            gtk_editable_set_position(editable, -1);
            g_signal_handler_unblock(editable, handler);
        }
    }
    static void onActivate(GtkEntry*, gpointer data) {
        auto* self = static_cast<TextFieldAdapter*>(data);
        // Enter in the field.
        if (auto v = self->lockView()) static_cast<TextField&>(*v).returnKeyFromUser();
    }
    static void onIconPress(GtkEntry*, GtkEntryIconPosition position, gpointer data) {
        auto* self = static_cast<TextFieldAdapter*>(data);
        // Only the secondary icon is the clear button.
        if (position != GTK_ENTRY_ICON_SECONDARY) return;
        if (auto v = self->lockView()) static_cast<TextField&>(*v).clearFromUser();
    }
    static void onFocusIn(GtkEventControllerFocus*, gpointer data) {
        auto* self = static_cast<TextFieldAdapter*>(data);
        // The focus grab that update makes itself must not come back as a first-responder request.
        if (self->updating_) return;
        auto v = self->lockView();
        // Focus from a click or Tab makes the model's field first responder, unless it is already
        // editing.
        if (v && !static_cast<TextField&>(*v).isEditing()) static_cast<TextField&>(*v).becomeFirstResponder();
    }
    // The side views lie over the field's own frame, as on the phone; the
    // text keeps clear of them.
    void setSidePadding(double left, double right) {
        // Each width is rounded to whole pixels and added to a base of 4 px; a left view 24.6 wide
        // gives "padding-left: 29px".
        int l = static_cast<int>(left + 0.5), r = static_cast<int>(right + 0.5);
        padding_.set(widget_, "entry { padding-left: " + std::to_string(4 + l) +
                                  "px; padding-right: " + std::to_string(4 + r) + "px; }");
    }
    gulong changedHandler_ = 0;
    OwnStyle padding_;
};

// ---------------------------------------------------------------- Switch

class SwitchAdapter : public ContentAdapter {
  public:
    explicit SwitchAdapter(View& v) : ContentAdapter(v, gtk_switch_new()) {
        gtk_widget_set_halign(widget_, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(widget_, GTK_ALIGN_CENTER);
        g_signal_connect(widget_, "notify::active", G_CALLBACK(onActive), this);
    }
    void update(View& v) override {
        auto& s = static_cast<Switch&>(v);
        // Setting the state only when it differs avoids a notify that would otherwise arrive while
        // updating_ is set and be ignored anyway.
        if (gtk_switch_get_active(GTK_SWITCH(widget_)) != s.isOn())
            gtk_switch_set_active(GTK_SWITCH(widget_), s.isOn());
        gtk_widget_set_sensitive(widget_, s.isEnabled());
    }

  private:
    static void onActive(GObject* object, GParamSpec*, gpointer data) {
        auto* self = static_cast<SwitchAdapter*>(data);
        if (self->updating_) return;
        // The state is read from the widget, since the notification carries no value.
        bool on = gtk_switch_get_active(GTK_SWITCH(object));
        if (auto v = self->lockView()) static_cast<Switch&>(*v).setOnFromUser(on);
    }
};

// ---------------------------------------------------------------- Slider

class SliderAdapter : public ContentAdapter {
  public:
    explicit SliderAdapter(View& v) : ContentAdapter(v, gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, nullptr)) {
        gtk_scale_set_draw_value(GTK_SCALE(widget_), FALSE);
        gtk_widget_set_valign(widget_, GTK_ALIGN_CENTER);
        g_signal_connect(widget_, "value-changed", G_CALLBACK(onValueChanged), this);
        addPressWatcher(widget_, G_CALLBACK(onEvent), this);
    }
    void update(View& v) override {
        auto& s = static_cast<Slider&>(v);
        double lo = s.minimumValue(), hi = s.maximumValue();
        // An empty or inverted range such as 0…0 becomes 0…0.000001.
        if (hi <= lo) hi = lo + 1e-6;  // GTK wants a non-empty range
        gtk_range_set_range(GTK_RANGE(widget_), lo, hi);
        // GTK keeps the value within the range it was just given.
        if (gtk_range_get_value(GTK_RANGE(widget_)) != s.value())
            gtk_range_set_value(GTK_RANGE(widget_), s.value());
        gtk_widget_set_sensitive(widget_, s.isEnabled());
    }

  private:
    static gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
        auto* self = static_cast<SliderAdapter*>(data);
        if (isPress(event)) {
            // pointerDown_ tells onValueChanged that the value changes come from a drag, not from
            // the keyboard.
            self->pointerDown_ = true;
            // Where the finger went down, in the slider's bounds: the model
            // tells a touch on the thumb from one beside it.
            self->pressedAt_.reset();
            // The press is measured in the parent box and shifted by the box's bounds origin,
            // giving a point in the slider's own bounds. Without a parent box, or without a
            // position, pressedAt_ stays empty.
            GtkWidget* box = gtk_widget_get_parent(self->widget_);
            if (auto inBox = box ? eventPoint(box, event) : std::nullopt) {
                Point origin = ViewBox::appearance(box).boundsOrigin;
                self->pressedAt_ = Point{inBox->x + origin.x, inBox->y + origin.y};
            }
        } else if (isRelease(event) || isCancel(event)) {
            self->pointerDown_ = false;
            // Tracking ends only if a value change began it; a press and release that moved
            // nothing report nothing.
            if (self->tracking_) {
                self->tracking_ = false;
                if (auto v = self->lockView()) {
                    // A cancelled touch cancels the tracking, and a release ends it.
                    if (isCancel(event))
                        static_cast<Slider&>(*v).cancelTrackingFromUser();
                    else
                        static_cast<Slider&>(*v).endTrackingFromUser();
                }
            }
        }
        // GTK's own scale gestures still get the event and move the value.
        return FALSE;
    }
    static void onValueChanged(GtkRange* range, gpointer data) {
        auto* self = static_cast<SliderAdapter*>(data);
        if (self->updating_) return;
        auto v = self->lockView();
        if (!v) return;
        auto& slider = static_cast<Slider&>(*v);
        // The value is narrowed to float.
        float value = static_cast<float>(gtk_range_get_value(range));
        if (!self->pointerDown_) {
            slider.setValueFromUser(value);  // keyboard or programmatic activation: one whole change
            return;
        }
        // The first change during a press begins tracking with the press point; later changes in
        // the same press only move.
        if (!self->tracking_) {
            self->tracking_ = true;
            slider.beginTrackingFromUser(self->pressedAt_);
        }
        slider.moveFromUser(value);
    }
    bool pointerDown_ = false;
    std::optional<Point> pressedAt_;
    bool tracking_ = false;
};

// ---------------------------------------------------------------- ProgressView

class ProgressAdapter : public ContentAdapter {
  public:
    explicit ProgressAdapter(View& v) : ContentAdapter(v, gtk_progress_bar_new()) {
        gtk_widget_set_valign(widget_, GTK_ALIGN_CENTER);
        gtk_widget_add_css_class(widget_, "tdl-progress");
    }
    void update(View& v) override {
        // The model's progress is passed to GTK unchanged.
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), static_cast<ProgressView&>(v).progress());
    }
};

// ---------------------------------------------------------------- ActivityIndicator

class SpinnerAdapter : public ContentAdapter {
  public:
    explicit SpinnerAdapter(View& v) : ContentAdapter(v, gtk_spinner_new()) {}
    void update(View& v) override {
        auto& a = static_cast<ActivityIndicator&>(v);
        gtk_spinner_set_spinning(GTK_SPINNER(widget_), a.isAnimatingSpinner());
        // Only the Gray style drops the white class; every other style adds it.
        if (a.style() == ActivityIndicatorStyle::Gray)
            gtk_widget_remove_css_class(widget_, "tdl-white");
        else
            gtk_widget_add_css_class(widget_, "tdl-white");
    }
};

// ---------------------------------------------------------------- ScrollView

// No widget of its own: the wheel and the pointer on the box go to the model
// (the scroll view and its drag recogniser decide what they do).
class ScrollAdapter : public ContentAdapter {
  public:
    // With no widget the base constructor takes no reference and the base destructor returns at
    // once.
    explicit ScrollAdapter(View& v) : ContentAdapter(v, nullptr) {}
    void update(View&) override {}
    void attachToBox(GtkWidget* box) override {
        // The box must be pickable to receive the wheel and pointer events at all.
        ViewBox::setPickable(box, true);
        GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
        g_signal_connect(scroll, "scroll", G_CALLBACK(onScroll), this);
        gtk_widget_add_controller(box, scroll);
        GtkGesture* drag = gtk_gesture_drag_new();
        g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), this);
        g_signal_connect(drag, "cancel", G_CALLBACK(onDragCancel), this);
        gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(drag));
    }

  private:
    static gboolean onScroll(GtkEventControllerScroll*, double dx, double dy, gpointer data) {
        auto v = static_cast<ScrollAdapter*>(data)->lockView();
        if (!v) return FALSE;
        // FALSE lets an outer scroll view have it.
        return static_cast<ScrollView&>(*v).scrollByWheelFromUser(dx, dy) ? TRUE : FALSE;
    }
    // A point in the box, in the window's coordinates (the box does not move
    // while the content scrolls under it).
    static Point inWindow(ScrollView& s, Point inBox) {
        // Adding the bounds origin turns a box point into the scroll view's own coordinates, which
        // are then converted to the window; with bounds origin (0, 300), a box point (10, 20)
        // becomes (10, 320) before conversion.
        Point o = s.bounds().origin;
        return s.convertPointToView({inBox.x + o.x, inBox.y + o.y}, nullptr);
    }
    static void onDragBegin(GtkGestureDrag*, double x, double y, gpointer data) {
        auto* self = static_cast<ScrollAdapter*>(data);
        // The start is kept even when the view is gone, because the drag's later signals report
        // only offsets from it.
        self->pressedAt_ = {x, y};
        auto v = self->lockView();
        if (!v) return;
        auto& s = static_cast<ScrollView&>(*v);
        s.dragRecognizer()->pointerDown(inWindow(s, self->pressedAt_));
    }
    static void onDragUpdate(GtkGestureDrag*, double ox, double oy, gpointer data) {
        auto* self = static_cast<ScrollAdapter*>(data);
        auto v = self->lockView();
        if (!v) return;
        auto& s = static_cast<ScrollView&>(*v);
        // GtkGestureDrag gives the offset from the start, so the current point is the start plus
        // the offset.
        s.dragRecognizer()->pointerMoved(inWindow(s, {self->pressedAt_.x + ox, self->pressedAt_.y + oy}));
    }
    static void onDragEnd(GtkGestureDrag*, double ox, double oy, gpointer data) {
        auto* self = static_cast<ScrollAdapter*>(data);
        auto v = self->lockView();
        if (!v) return;
        auto& s = static_cast<ScrollView&>(*v);
        s.dragRecognizer()->pointerUp(inWindow(s, {self->pressedAt_.x + ox, self->pressedAt_.y + oy}));
    }
    static void onDragCancel(GtkGesture*, GdkEventSequence*, gpointer data) {
        auto v = static_cast<ScrollAdapter*>(data)->lockView();
        // No point is passed: the recogniser is told only that the drag was taken away.
        if (v) static_cast<ScrollView&>(*v).dragRecognizer()->pointerCancelled();
    }
    Point pressedAt_;  // in the box, where the drag began
};

// ---------------------------------------------------------------- drawn views

// The view's own drawing, called into GTK's Cairo context at the box's size.
class DrawnAdapter : public ContentAdapter {
  public:
    explicit DrawnAdapter(View& v) : ContentAdapter(v, gtk_drawing_area_new()) {
        // Taps go on to the screen, which hands them to the model's hit testing.
        gtk_widget_set_can_target(widget_, FALSE);
        // The draw function gets the adapter as data, with nothing to free when it is replaced.
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widget_), &DrawnAdapter::draw, this, nullptr);
    }
    ~DrawnAdapter() override {
        // The widget may outlive the adapter; clearing the draw function keeps GTK from calling
        // into an adapter that no longer exists.
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widget_), nullptr, nullptr, nullptr);
    }
    // Every update asks for a redraw, whatever changed.
    void update(View&) override { gtk_widget_queue_draw(widget_); }

  private:
    static void draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
        auto* self = static_cast<DrawnAdapter*>(data);
        // The view is held for the length of the call, so it cannot be freed while it draws.
        std::shared_ptr<View> keep = self->view_->weak_from_this().lock();
        GraphicsContext context(cr);
        // The widget size that GTK passes is not used; the view draws at its own size.
        static_cast<DrawnView*>(self->view_)->drawContent(context);
    }
};

// ---------------------------------------------------------------- provided widgets

class ProvidedAdapter : public ContentAdapter {
  public:
    ProvidedAdapter(View& v, GtkWidget* w) : ContentAdapter(v, w) {}
    void update(View&) override {}
};

// The web engine's widget. The page scrolls itself; a drag down that starts
// while the page is at its top pulls the web view's scroll view past its top
// instead, as a finger pulls the page on the phone, so the pull-to-refresh
// header above the page follows it and reloads at the release.
class PageAdapter : public ProvidedAdapter {
  public:
    PageAdapter(WebView& v, GtkWidget* w) : ProvidedAdapter(v, w) {}
    // On the box, ahead of the page (whose own gestures take every press on it):
    // a claimed pull then takes the moves and the release from the page.
    void attachToBox(GtkWidget* box) override {
        // The box is recorded for the destructor, which removes the gesture from it.
        box_ = box;
        GtkGesture* drag = gtk_gesture_drag_new();
        // Capture phase on the box: the gesture sees each press before WebKit's widget inside the
        // box does.
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
        g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), this);
        g_signal_connect(drag, "cancel", G_CALLBACK(onDragCancel), this);
        gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(drag));
        drag_ = GTK_EVENT_CONTROLLER(drag);
    }
    ~PageAdapter() override {
        // Without attachToBox there is nothing to remove. The base destructor handles only the
        // widget's own controllers, so this gesture, which is on the box, is disconnected and
        // removed here; the box must still exist at this point.
        if (!drag_) return;
        g_signal_handlers_disconnect_matched(drag_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        gtk_widget_remove_controller(box_, drag_);
    }

  private:
    std::shared_ptr<ScrollView> scrollView() {
        auto v = lockView();
        return v ? static_cast<WebView&>(*v).scrollView() : nullptr;
    }
    static void onDragBegin(GtkGestureDrag*, double x, double y, gpointer data) {
        auto* self = static_cast<PageAdapter*>(data);
        // Each drag starts undecided and not pulling.
        self->decided_ = self->pulling_ = false;
        // Only on the page itself, not on what floats over it (the round menu).
        GtkWidget* picked = gtk_widget_pick(self->box_, x, y, GTK_PICK_DEFAULT);
        const bool onPage =
            picked && (picked == self->widget_ || gtk_widget_is_ancestor(picked, self->widget_));
        WebKitEngine* engine = WebKitEngine::of(static_cast<WebView&>(*self->view_));
        // A pull is possible only when the press lands on the page and the engine is found and
        // reports the page scrolled to its top.
        self->fromTop_ = onPage && engine && engine->isScrolledToTop();
    }
    static void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
        auto* self = static_cast<PageAdapter*>(data);
        if (!self->decided_) {
            // Not from the top: the gesture stays undecided and the page keeps the events.
            if (!self->fromTop_) return;
            int slop = 5;  // within it the pointer is still clicking
            // The double-click distance from the settings, when there are settings, replaces the 5
            // px default.
            if (GtkSettings* settings = gtk_widget_get_settings(self->widget_))
                g_object_get(settings, "gtk-double-click-distance", &slop, nullptr);
            // Example with a slop of 5: offsets (3, 3) give 18 < 25 and nothing is decided yet;
            // offsets (3, 4) give 25, so the drag is decided and, being downward with 4 ≥ 3,
            // claimed.
            if (dx * dx + dy * dy < double(slop) * slop) return;
            self->decided_ = true;
            auto scroll = self->scrollView();
            // Upward, sideways-leaning, scroll-disabled or view-less drags are denied, which
            // leaves the whole sequence to the page.
            if (!scroll || dy <= 0 || dy < std::abs(dx) || !scroll->isScrollEnabled()) {
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                return;
            }
            // Claiming takes the remaining moves and the release away from the page.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            self->pulling_ = true;
            // The start offset is the base that every later move is measured from.
            self->startOffset_ = scroll->contentOffset();
            scroll->beginDraggingFromUser();
        }
        if (!self->pulling_) return;
        // The content is pulled down by the drag's downward offset only; a start at (0, 0) with dy
        // 40 sets (0, −40), and dragging back above the start stays at (0, 0).
        if (auto scroll = self->scrollView())
            scroll->dragContentFromUser({self->startOffset_.x, self->startOffset_.y - std::max(0.0, dy)});
    }
    static void onDragEnd(GtkGestureDrag*, double, double, gpointer data) {
        auto* self = static_cast<PageAdapter*>(data);
        if (!self->pulling_) return;
        self->pulling_ = false;
        // Ending the drag is the release at which the scroll view's refresh header can reload.
        if (auto scroll = self->scrollView()) scroll->endDraggingFromUser();
    }
    static void onDragCancel(GtkGesture*, GdkEventSequence*, gpointer data) {
        auto* self = static_cast<PageAdapter*>(data);
        if (!self->pulling_) return;
        self->pulling_ = false;
        // Taken away: no release, so nothing is reloaded.
        if (auto scroll = self->scrollView()) {
            // The content goes back to where the pull began before the drag ends, so the ending
            // drag is not a pull.
            scroll->dragContentFromUser(self->startOffset_);
            scroll->endDraggingFromUser();
        }
    }
    GtkWidget* box_ = nullptr;
    GtkEventController* drag_ = nullptr;
    bool fromTop_ = false, decided_ = false, pulling_ = false;
    Point startOffset_;
};

}  // namespace

ContentAdapter::ContentAdapter(View& view, GtkWidget* widget) : view_(&view), widget_(widget) {
    // Taking the floating reference makes the adapter the widget's owner, whoever parents it
    // later; a null widget is allowed.
    if (widget_) g_object_ref_sink(widget_);
}

ContentAdapter::~ContentAdapter() {
    if (!widget_) return;
    g_signal_handlers_disconnect_matched(widget_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    // Controllers we added carry `this` too.
    GListModel* controllers = gtk_widget_observe_controllers(widget_);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject* c = G_OBJECT(g_list_model_get_item(controllers, i));
        g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        g_object_unref(c);
    }
    g_object_unref(controllers);
    // The widget is unparented first, then the adapter's reference taken in the constructor is
    // released.
    if (gtk_widget_get_parent(widget_)) gtk_widget_unparent(widget_);
    g_object_unref(widget_);
}

EdgeInsets ContentAdapter::insets(View&) const {
    // No insets unless a subclass gives some.
    return {};
}

std::shared_ptr<View> ContentAdapter::lockView() const {
    // updating_ is checked before the view is locked, so no handler reaches the model while update
    // runs.
    if (updating_) return nullptr;  // programmatic changes are not the user's input
    // The view may already be gone; then the handler gets nullptr and does nothing.
    return view_->weak_from_this().lock();
}

std::unique_ptr<ContentAdapter> ContentAdapter::forView(View& view) {
    // Most specific first: every control is a View too.
    if (dynamic_cast<Label*>(&view)) return std::make_unique<LabelAdapter>(view);
    if (dynamic_cast<Button*>(&view)) return std::make_unique<ButtonAdapter>(view);
    if (dynamic_cast<TextField*>(&view)) return std::make_unique<TextFieldAdapter>(view);
    if (dynamic_cast<Switch*>(&view)) return std::make_unique<SwitchAdapter>(view);
    if (dynamic_cast<Slider*>(&view)) return std::make_unique<SliderAdapter>(view);
    if (dynamic_cast<ImageView*>(&view)) return std::make_unique<ImageViewAdapter>(view);
    if (dynamic_cast<ProgressView*>(&view)) return std::make_unique<ProgressAdapter>(view);
    if (dynamic_cast<ActivityIndicator*>(&view)) return std::make_unique<SpinnerAdapter>(view);
    if (dynamic_cast<ScrollView*>(&view)) return std::make_unique<ScrollAdapter>(view);
    if (dynamic_cast<DrawnView*>(&view)) return std::make_unique<DrawnAdapter>(view);
    if (auto* video = dynamic_cast<VideoSurfaceView*>(&view))
        return std::make_unique<VideoSurfaceAdapter>(*video);
    return nullptr;
}

std::unique_ptr<ContentAdapter> ContentAdapter::forWidget(View& view, GtkWidget* widget) {
    // Web views get the pull-down handling; any other provided widget is shown as it is.
    if (auto* web = dynamic_cast<WebView*>(&view)) return std::make_unique<PageAdapter>(*web, widget);
    return std::make_unique<ProvidedAdapter>(view, widget);
}

PangoAttrList* makeTextAttributes(const Font& font, const Color& color) {
    // The list comes back with one reference that the caller releases, as the adapters do after
    // handing it to GTK.
    PangoAttrList* list = pango_attr_list_new();
    // The font description covers the whole text.
    pango_attr_list_insert(list, pango_attr_font_desc_new(pangoFontDescription(font).get()));
    pango_attr_list_insert(list,
                           pango_attr_foreground_new(channel(color.r), channel(color.g), channel(color.b)));
    // The alpha is kept at one or more, so a fully clear colour never passes a zero alpha.
    pango_attr_list_insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(color.a))));
    return list;
}

namespace {
// The weak pointer tells whether the image that owned this address is still alive; the texture
// reference belongs to the cache.
struct CachedTexture {
    std::weak_ptr<Image> image;
    GdkTexture* texture = nullptr;
};
// Keyed by image address, so a lookup needs no hashing of pixels; one texture per image object.
std::map<const Image*, CachedTexture>& textureCache() {
    static std::map<const Image*, CachedTexture> cache;
    return cache;
}
}  // namespace

// The texture returned is the cache's own; callers take a reference of their own if they keep it.
// Null or zero-sized images give nullptr.
GdkTexture* textureForImage(const std::shared_ptr<Image>& image) {
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) return nullptr;
    auto& cache = textureCache();
    auto it = cache.find(image.get());
    if (it != cache.end()) {
        // A hit only when the cached entry's image is this very object.
        if (it->second.image.lock() == image) return it->second.texture;
        g_object_unref(it->second.texture);  // an old image at a reused address
        cache.erase(it);
    }
    // Beyond 512 entries, the entries of images that no longer exist are dropped; entries of live
    // images are kept, so the cache can stay above 512.
    if (cache.size() > 512) {
        for (auto i = cache.begin(); i != cache.end();) {
            if (i->second.image.expired()) {
                g_object_unref(i->second.texture);
                i = cache.erase(i);
            } else {
                ++i;
            }
        }
    }
    const auto& px = image->rgba();
    // g_bytes_new copies the pixels, so the texture does not depend on the image's buffer staying
    // alive.
    GBytes* bytes = g_bytes_new(px.data(), px.size());
    // The pixels are four bytes per pixel in R, G, B, A order, with rows stride bytes apart.
    GdkTexture* texture =
        gdk_memory_texture_new(image->pixelWidth(), image->pixelHeight(), GDK_MEMORY_R8G8B8A8, bytes,
                               static_cast<gsize>(image->stride()));
    // The texture holds its own reference to the bytes.
    g_bytes_unref(bytes);
    // The new entry also replaces a stale entry at this address, whose texture was released above.
    cache[image.get()] = CachedTexture{image, texture};
    return texture;
}

}  // namespace tdl
