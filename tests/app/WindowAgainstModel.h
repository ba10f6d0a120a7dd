#pragma once
// Holds what the window shows against what the screens' view trees say, on
// whatever screen is up: every visible control has its widget at its frame,
// with its sensitivity, its disabled look and its accessible name; a click
// anywhere reaches what the model's hit testing gives it to, not a widget
// that lies under it in the model; the model's first responder has the
// keyboard focus; nothing is drawn that the model hides; one-line texts
// are shown whole; while a field edits, nothing covers a control the model
// shows; a transfer row being edited shows its name; nothing under a page's
// full-screen video is drawn or announced; and real drags on the display do
// what the model does with them (a swipe across a row, a page turned).
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "downloads/TATableViewCell.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/ViewBox.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "platform/web/WebView.h"
#include "tests/app/AccessibilityBus.h"
#include "tests/app/RealPointer.h"

namespace tdl::testing {

class WindowAgainstModel {
  public:
    explicit WindowAgainstModel(GtkShell& shell) : shell_(shell) {}

    // Lets the window catch up with the model: the mirror applied, then GTK's
    // layout and drawing done (two frames, so allocations made in the first
    // are drawn).
    void settle() {
        for (int frame = 0; frame < 2; ++frame) {
            shell_.flush();
            waitForFrame();
        }
        shell_.flush();
    }

    // Every difference between the window and the model on the screen shown
    // now; announced is the accessibility tree read with control extents.
    std::vector<std::string> differences(const std::vector<Announced>& announced) {
        out_.clear();
        collectShown();
        checkControls(announced);
        checkClicks();
        checkFocus();
        checkNothingExtraIsDrawn();
        checkTextsFit();
        if (fieldIsEditing()) checkCoverage();
        checkEditedTransferRows();
        checkFullScreenVideo(announced);
        return out_;
    }

    // What real drags on the display (the X server's own pointer) do on the
    // screen shown now, against what the model does with them: a sideways
    // drag across a row that a swipe can delete shows that row's Delete
    // confirmation (taken back afterwards), and a swipe on a paging view
    // turns its page (a swipe the other way turns it back).
    std::vector<std::string> gestureDifferences(RealPointer& pointer) {
        out_.clear();
        checked_.clear();
        collectShown();
        for (View* v : std::vector<View*>(order_)) {
            if (auto* table = dynamic_cast<TableView*>(v))
                checkRowSwipe(*table, pointer);
            else if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->isPagingEnabled())
                checkPageTurns(*scroll, pointer);
        }
        return out_;
    }
    // What the last gestureDifferences tried.
    const std::vector<std::string>& checkedGestures() const { return checked_; }

  private:
    // A view the model shows, with where it lies on the screen and the part of
    // that the clipping views above it leave visible.
    struct Shown {
        View* view;
        Rect frame;
        Rect visible;
    };

    static Rect intersect(Rect a, Rect b) {
        const double x = std::max(a.x(), b.x()), y = std::max(a.y(), b.y());
        return Rect(x, y, std::max(0.0, std::min(a.maxX(), b.maxX()) - x),
                    std::max(0.0, std::min(a.maxY(), b.maxY()) - y));
    }
    static bool isEmpty(Rect r) { return r.width() <= 0 || r.height() <= 0; }
    static std::string num(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", std::round(v * 10) / 10);
        return b;
    }
    static std::string rect(Rect r) {
        return "(" + num(r.x()) + "," + num(r.y()) + " " + num(r.width()) + "x" + num(r.height()) + ")";
    }
    static std::string describe(const View* v) {
        if (!v) return "nothing";
        std::string text = v->accessibleName();
        if (text.empty()) text = v->displayText();
        std::string d = v->className();
        if (!text.empty()) d += " \"" + text + "\"";
        return d;
    }
    std::string describeShown(const View* v) const {
        auto it = shown_.find(v);
        return describe(v) + (it == shown_.end() ? "" : " " + rect(it->second.frame));
    }
    void report(std::string what) { out_.push_back(std::move(what)); }

    GtkWidget* screen() const { return shell_.screen(); }
    ViewMirror& mirror() const { return shell_.mirror(); }
    Rect screenRect() const {
        return Rect(0, 0, gtk_widget_get_width(screen()), gtk_widget_get_height(screen()));
    }

    void waitForFrame() {
        GtkWidget* window = GTK_WIDGET(shell_.window());
        GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
        if (!clock) return;
        bool painted = false;
        gulong id = g_signal_connect(
            clock, "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer done) { *static_cast<bool*>(done) = true; }), &painted);
        gtk_widget_queue_draw(window);
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
        RunLoop::runUntil([&] { return painted; }, 10);
        g_signal_handler_disconnect(clock, id);
    }

    // The top views the mirror shows, bottom first (the application's windows).
    static std::vector<View*> roots() {
        const auto& windows = Application::shared().windows();
        return std::vector<View*>(windows.begin(), windows.end());
    }

    // The model's visible tree: what is neither hidden nor transparent, with
    // the side views a field shows inside it, walked as the mirror walks it.
    void collectShown() {
        shown_.clear();
        order_.clear();
        for (View* root : roots()) {
            if (root->isHidden() || root->presentationAlpha() < View::MinimumVisibleAlpha) continue;
            Rect f = root->presentationFrame();
            walk(*root, f, intersect(f, screenRect()));
        }
    }
    void walk(View& v, Rect frame, Rect clip) {
        Rect visible = intersect(frame, clip);
        shown_[&v] = Shown{&v, frame, visible};
        order_.push_back(&v);
        Rect inner = v.clipsToBounds() ? visible : clip;
        std::vector<View*> children;
        for (const auto& s : v.subviews()) children.push_back(s.get());
        auto* field = dynamic_cast<TextField*>(&v);
        // As the mirror places them: at their frames in this view's bounds.
        const Point origin{frame.x() - v.bounds().x(), frame.y() - v.bounds().y()};
        for (View* child : children) {
            if (child->isHidden() || child->presentationAlpha() < View::MinimumVisibleAlpha) continue;
            Rect f = child->presentationFrame();
            walk(*child, Rect(origin.x + f.x(), origin.y + f.y(), f.width(), f.height()), inner);
        }
        if (field) {
            const double h = frame.height();
            if (field->isLeftViewVisible() && field->leftView()) {
                Size s = field->leftView()->frameSize();
                walk(*field->leftView(), Rect(frame.x(), frame.y() + (h - s.height) / 2, s.width, s.height),
                     inner);
            }
            if (field->isRightViewVisible() && field->rightView()) {
                Size s = field->rightView()->frameSize();
                walk(*field->rightView(),
                     Rect(frame.maxX() - s.width, frame.y() + (h - s.height) / 2, s.width, s.height), inner);
            }
        }
    }

    // Where a widget lies on the screen (nullopt when GTK cannot say).
    std::optional<Rect> boundsOnScreen(GtkWidget* w) const {
        graphene_rect_t b;
        if (!gtk_widget_compute_bounds(w, screen(), &b)) return std::nullopt;
        return Rect(b.origin.x, b.origin.y, b.size.width, b.size.height);
    }
    std::optional<Rect> boundsInWindow(GtkWidget* w) const {
        graphene_rect_t b;
        if (!gtk_widget_compute_bounds(w, GTK_WIDGET(shell_.window()), &b)) return std::nullopt;
        return Rect(b.origin.x, b.origin.y, b.size.width, b.size.height);
    }
    static bool near(Rect a, Rect b, double tolerance = 1.0) {
        return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
               std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
    }
    static bool drawn(GtkWidget* w) { return gtk_widget_get_mapped(w) && gtk_widget_get_opacity(w) > 0; }

    // ------------------------------------------------------------ controls

    void checkControls(const std::vector<Announced>& announced) {
        for (View* v : order_) {
            auto* control = dynamic_cast<Control*>(v);
            const Shown& s = shown_[v];
            if (!control || isEmpty(s.visible)) continue;
            const std::string who = describeShown(v);
            GtkWidget* box = mirror().widgetForView(v);
            if (!box) {
                report(who + ": no widget in the window");
                continue;
            }
            if (!drawn(box)) {
                report(who + ": its widget is not drawn");
                continue;
            }
            if (auto b = boundsOnScreen(box); !b || !near(*b, s.frame))
                report(who + ": its widget lies at " + (b ? rect(*b) : std::string("no place")));
            GtkWidget* content = mirror().contentWidgetForView(v);
            if (content && gtk_widget_is_sensitive(content) != control->isEnabled())
                report(who + (control->isEnabled() ? ": enabled, but its widget is insensitive"
                                                   : ": disabled, but its widget is sensitive"));
            if (content && !control->isEnabled() && looksTheSameEnabled(*control))
                report(who + ": disabled, but drawn exactly as when enabled");
            if (control->isAccessibilityElement()) checkName(*control, content ? content : box, announced);
        }
    }

    // Whether the control is drawn with the same pixels when the model enables
    // it for a moment (its box, so that the widget's own fading counts too).
    bool looksTheSameEnabled(Control& control) {
        GtkWidget* box = mirror().widgetForView(&control);
        auto pixels = [&] {
            std::vector<guchar> data;
            GdkTexture* t = renderWidgetToTexture(box);
            if (!t) return data;
            const int width = gdk_texture_get_width(t), height = gdk_texture_get_height(t);
            data.resize(size_t(width) * size_t(height) * 4);
            gdk_texture_download(t, data.data(), size_t(width) * 4);
            g_object_unref(t);
            return data;
        };
        const auto disabled = pixels();
        control.setEnabled(true);
        shell_.flush();
        waitForFrame();
        const auto enabled = pixels();
        control.setEnabled(false);
        shell_.flush();
        waitForFrame();
        return !disabled.empty() && disabled == enabled;
    }

    // The control is announced by the name the model gives it: the object of a
    // control's role that lies where its widget lies says that name.
    void checkName(Control& control, GtkWidget* target, const std::vector<Announced>& announced) {
        const std::string who = describeShown(&control);
        const std::string name = control.accessibleName();
        auto where = boundsInWindow(target);
        if (!where) return;
        // GTK gives the object the widget's box inside its margins (an
        // entry's text, a slider's trough): the largest control that lies
        // within the widget is the one that stands for it.
        const Announced* best = nullptr;
        auto within = [&](Rect r) {
            return r.x() >= where->x() - 1.5 && r.y() >= where->y() - 1.5 &&
                   r.maxX() <= where->maxX() + 1.5 && r.maxY() <= where->maxY() + 1.5 && r.width() > 0 &&
                   r.height() > 0;
        };
        auto area = [](Rect r) { return r.width() * r.height(); };
        for (const auto& a : announced)
            if (a.extents && within(*a.extents) && (!best || area(*a.extents) > area(*best->extents)))
                best = &a;
        if (!best) {
            report(who + ": no control of the accessibility tree lies at " + rect(*where));
            return;
        }
        std::vector<std::string> said;
        for (const auto& a : announced)
            if (a.extents && near(*a.extents, *best->extents, 0.5)) said.push_back(a.name);
        if (std::find(said.begin(), said.end(), name) != said.end()) return;
        std::string list;
        for (const auto& n : said) list += (list.empty() ? "\"" : ", \"") + n + "\"";
        report(who + ": announced as " + list);
    }

    // ------------------------------------------------------------ clicks

    // The frontmost window at a point of the screen and what the model's hit
    // testing finds there, as a tap from the window reaches it.
    View* modelHit(Point p) const {
        auto rs = roots();
        for (auto it = rs.rbegin(); it != rs.rend(); ++it) {
            View* root = *it;
            if (root->isHidden() || !root->isUserInteractionEnabled()) continue;
            Rect f = root->frame();
            if (!f.contains(p)) continue;
            auto* window = dynamic_cast<Window*>(root);
            if (!window) continue;
            Point local{p.x - f.x() + window->bounds().x(), p.y - f.y() + window->bounds().y()};
            View* hit = window->hitTest(local).get();
            // A field's side views lie over it and take their own touches.
            if (auto* field = dynamic_cast<TextField*>(hit)) {
                for (const auto& side : {field->isLeftViewVisible() ? field->leftView() : nullptr,
                                         field->isRightViewVisible() ? field->rightView() : nullptr}) {
                    auto it = side ? shown_.find(side.get()) : shown_.end();
                    if (it == shown_.end() || !it->second.frame.contains(p)) continue;
                    Rect sf = it->second.frame;
                    if (auto inner = side->hitTest({p.x - sf.x(), p.y - sf.y()})) return inner.get();
                }
            }
            return hit;
        }
        return nullptr;
    }
    // The control the model's tap goes to: the nearest enabled one at or above hit.
    static Control* modelControl(View* hit) {
        for (View* v = hit; v; v = v->superviewPointer())
            if (auto* c = dynamic_cast<Control*>(v); c && c->isEnabled()) return c;
        return nullptr;
    }
    // Widgets that only show something: a click on them goes on to the screen,
    // which hands it to the model's hit testing.
    static bool onlyShows(GtkWidget* w) {
        return GTK_IS_LABEL(w) || GTK_IS_PICTURE(w) || GTK_IS_DRAWING_AREA(w) || GTK_IS_PROGRESS_BAR(w) ||
               GTK_IS_SPINNER(w) || GTK_IS_IMAGE(w);
    }
    // Where GTK delivers a click at a point of the screen: the view whose own
    // widget takes it (a button, a field, a slider, the page), or nullptr when
    // it reaches the screen and so the model. outside: it lands on no
    // widget of the screen at all.
    View* windowTaker(Point p, bool& outside) const {
        outside = false;
        graphene_point_t in = GRAPHENE_POINT_INIT(float(p.x), float(p.y)), at;
        GtkWidget* window = GTK_WIDGET(shell_.window());
        if (!gtk_widget_compute_point(screen(), window, &in, &at)) return nullptr;
        GtkWidget* picked = gtk_widget_pick(window, at.x, at.y, GTK_PICK_DEFAULT);
        if (!picked || (picked != screen() && !gtk_widget_is_ancestor(picked, screen()))) {
            outside = true;
            return nullptr;
        }
        for (GtkWidget* w = picked; w && w != screen(); w = gtk_widget_get_parent(w)) {
            View* v = mirror().viewForWidget(w);
            if (v && mirror().contentWidgetForView(v) == w && !onlyShows(w)) return v;
        }
        return nullptr;
    }
    // Whether a click that GTK gives to taker does what the model's tap at
    // hit does.
    static bool agrees(View* taker, View* hit) {
        if (!taker) return true;  // the screen hands it to the model
        Control* control = modelControl(hit);
        if (taker == control) return true;
        // A widget of its own that shows the view's content (the page): taps
        // on it and on the views inside it that no control takes are its own.
        return !dynamic_cast<Control*>(taker) && hit && (hit == taker || hit->isDescendantOf(taker)) &&
               (!control || !control->isDescendantOf(taker));
    }
    bool agreesNear(View* taker, Point p) const {
        // A slider's knob at either end stands out of its trough by half its
        // size, where the model leaves the slider's end uncovered.
        if (auto* slider = dynamic_cast<Slider*>(taker); slider && shown_.count(taker)) {
            const Rect f = shown_.at(taker).frame;
            const double overhang = f.height() / 2;
            const Point end{std::clamp(p.x, f.x() + 0.5, f.maxX() - 0.5), p.y};
            if (!f.contains(p) &&
                Rect(f.x() - overhang, f.y(), f.width() + 2 * overhang, f.height()).contains(p) &&
                modelControl(modelHit(end)) == taker) {
                Control* control = modelControl(modelHit(p));
                if (!control || control == taker) return true;
            }
        }
        // Within a pixel of an edge the window's rounding may differ from the model's.
        for (double dx : {0.0, -1.0, 1.0})
            for (double dy : {0.0, -1.0, 1.0})
                if (agrees(taker, modelHit({p.x + dx, p.y + dy}))) return true;
        return false;
    }

    // Clicks at each visible control's centre and over the whole screen (a
    // grid): differences are told once per pair of what the window reaches and
    // what the model reaches, with where they happen.
    void checkClicks() {
        struct Spot {
            int count = 0;
            Point first;
        };
        std::map<std::string, Spot> wrong;
        auto probe = [&](Point p) {
            bool outside = false;
            View* taker = windowTaker(p, outside);
            View* hit = modelHit(p);
            std::string what;
            if (outside)
                what = "a widget outside the screen";
            else if (!agreesNear(taker, p))
                what = describeShown(taker);
            else
                return;
            Control* control = modelControl(hit);
            std::string key = "a click reaches " + what + " where the model gives it to " +
                              describeShown(control ? static_cast<View*>(control) : hit);
            Spot& s = wrong[key];
            if (s.count++ == 0) s.first = p;
        };
        for (View* v : order_)
            if (dynamic_cast<Control*>(v) && v->isUserInteractionEnabled() && !isEmpty(shown_[v].visible)) {
                Rect r = shown_[v].visible;
                probe({r.x() + r.width() / 2, r.y() + r.height() / 2});
            }
        const Rect screenArea = screenRect();
        const double step = std::max(8.0, std::round(std::max(screenArea.width(), screenArea.height()) / 80));
        for (double y = step / 2; y < screenArea.height(); y += step)
            for (double x = step / 2; x < screenArea.width(); x += step) probe({x, y});
        for (const auto& [key, spot] : wrong)
            report(key + " (" + std::to_string(spot.count) + " places, e.g. " + num(spot.first.x) + "," +
                   num(spot.first.y) + ")");
    }

    // ------------------------------------------------------------ focus

    void checkFocus() {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(shell_.window()));
        auto responder = Application::shared().firstResponder();
        auto* view = dynamic_cast<View*>(responder.get());
        if (view && shown_.count(view)) {
            GtkWidget* own = mirror().contentWidgetForView(view);
            if (!own) own = mirror().widgetForView(view);
            if (!own || !focus || (focus != own && !gtk_widget_is_ancestor(focus, own)))
                report(describeShown(view) + " is the first responder, but the keyboard focus is on " +
                       (focus ? describeShown(mirror().viewForWidget(focus)) + " (" +
                                    G_OBJECT_TYPE_NAME(focus) + ")"
                              : std::string("nothing")));
        }
        // Typing goes into a field only while the model edits it.
        if (focus) {
            View* holder = mirror().viewForWidget(focus);
            GtkWidget* own = holder ? mirror().contentWidgetForView(holder) : nullptr;
            if (holder && own && GTK_IS_EDITABLE(own) && holder != view)
                report(describeShown(holder) +
                       " has the keyboard focus, but the model's first responder is " + describeShown(view));
        }
    }

    // ------------------------------------------------------------ extra widgets

    // A view's widget drawn on the screen while the model hides the view.
    void checkNothingExtraIsDrawn() {
        const Rect area = screenRect();
        std::function<void(GtkWidget*)> visit = [&](GtkWidget* w) {
            if (!gtk_widget_get_mapped(w) || gtk_widget_get_opacity(w) <= 0) return;
            if (ViewBox::isBox(w) && w != screen()) {
                View* v = mirror().viewForWidget(w);
                auto b = boundsOnScreen(w);
                if (v && b && !isEmpty(intersect(*b, area)) && !shown_.count(v)) {
                    report(describe(v) + " is drawn at " + rect(*b) + ", but the model does not show it");
                    return;
                }
            }
            for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
                visit(c);
        };
        visit(screen());
    }

    // ------------------------------------------------------------ texts

    // A one-line text is shown whole: the screens size their labels to their
    // texts (a title, a row's name), and the window follows the model's size.
    void checkTextsFit() {
        for (View* v : order_) {
            auto* label = dynamic_cast<Label*>(v);
            GtkWidget* w = label ? mirror().contentWidgetForView(v) : nullptr;
            if (!w || !GTK_IS_LABEL(w) || isEmpty(shown_[v].visible) || label->numberOfLines() != 1 ||
                label->text().empty())
                continue;
            if (pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(w))))
                report(describeShown(v) + ": the window cuts its text short");
        }
    }

    // ------------------------------------------------------------ coverage

    static bool fieldIsEditing() {
        auto* field = dynamic_cast<TextField*>(Application::shared().firstResponder().get());
        return field && field->isEditing();
    }
    // The view a widget of the screen belongs to (nullptr: none, the window's own).
    View* ownerOf(GtkWidget* w) const {
        for (; w && w != screen(); w = gtk_widget_get_parent(w))
            if (View* v = mirror().viewForWidget(w)) return v;
        return nullptr;
    }
    std::string describeWidget(GtkWidget* w) const {
        if (!w) return "nothing";
        std::string d = G_OBJECT_TYPE_NAME(w);
        if (GTK_IS_LABEL(w)) d += std::string(" \"") + gtk_label_get_text(GTK_LABEL(w)) + "\"";
        if (View* v = ownerOf(w)) d += " of " + describeShown(v);
        return d;
    }

    // Each control the model shows on top at its centre is drawn uncovered:
    // its widget is the one picked there, and nothing the model does not show
    // is drawn over any of it.
    void checkCoverage() {
        std::vector<GtkWidget*> drawing;  // the screen's drawn widgets, in the order GTK draws them
        std::map<GtkWidget*, size_t> place;
        std::function<void(GtkWidget*)> visit = [&](GtkWidget* w) {
            if (!gtk_widget_get_mapped(w) || gtk_widget_get_opacity(w) <= 0) return;
            place[w] = drawing.size();
            drawing.push_back(w);
            for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
                visit(c);
        };
        visit(screen());
        for (View* v : order_) {
            const Shown& s = shown_[v];
            if (!dynamic_cast<Control*>(v) || isEmpty(s.visible)) continue;
            const Point c{s.visible.x() + s.visible.width() / 2, s.visible.y() + s.visible.height() / 2};
            View* hit = modelHit(c);
            if (!hit || (hit != v && !hit->isDescendantOf(v))) continue;
            GtkWidget* box = mirror().widgetForView(v);
            if (!box || !place.count(box)) continue;  // told by checkControls
            const std::string who = describeShown(v);
            GtkWidget* picked = gtk_widget_pick(screen(), c.x, c.y, GTK_PICK_DEFAULT);
            View* pickedView = ownerOf(picked);
            if (!picked || (picked != box && !gtk_widget_is_ancestor(picked, box) &&
                            !(pickedView && (pickedView == v || pickedView->isDescendantOf(v)))))
                report(who + ": while a field edits, the widget picked at its centre is " +
                       describeWidget(picked));
            for (size_t i = place[box] + 1; i < drawing.size(); ++i) {
                GtkWidget* w = drawing[i];
                if (gtk_widget_is_ancestor(w, box)) continue;
                View* owner = ownerOf(w);
                if (owner && shown_.count(owner)) continue;
                auto b = boundsOnScreen(w);
                if (!b || isEmpty(intersect(*b, s.visible))) continue;
                report(who + ": while a field edits, " + describeWidget(w) + " is drawn over it at " +
                       rect(*b) + ", which the model does not show");
                break;
            }
        }
    }

    // ------------------------------------------------------------ editing mode

    // A transfer row being edited still tells which transfer it is.
    void checkEditedTransferRows() {
        for (View* v : order_) {
            auto* cell = dynamic_cast<TATableViewCell*>(v);
            if (!cell || !cell->isDownload() || !cell->isEditing() || isEmpty(shown_[v].visible)) continue;
            const auto& name = cell->titleLabel();
            const std::string who = "a transfer row in editing mode " + rect(shown_[v].frame);
            auto it = name ? shown_.find(name.get()) : shown_.end();
            GtkWidget* w = name ? mirror().contentWidgetForView(name.get()) : nullptr;
            if (it == shown_.end() || isEmpty(it->second.visible) || name->text().empty())
                report(who + ": the model shows no name in it");
            else if (!w || !GTK_IS_LABEL(w) || !gtk_widget_get_mapped(w) ||
                     name->text() != gtk_label_get_text(GTK_LABEL(w)))
                report(who + ": the window does not show its name \"" + name->text() + "\"");
        }
    }

    // ------------------------------------------------------------ full screen

    // While a page's video is at full screen, the player alone is drawn and
    // announced: nothing of the screens it covers, nothing laid over the page.
    void checkFullScreenVideo(const std::vector<Announced>& announced) {
        WebView* web = nullptr;
        for (View* v : order_)
            if (auto* w = dynamic_cast<WebView*>(v);
                w && w->videoFullScreenController() && w->videoFullScreenController()->isFullScreen())
                web = w;
        if (!web) return;
        auto controller = web->videoFullScreenController();
        View* player = controller->fullScreenView().get();
        auto at = std::find(order_.begin(), order_.end(), player);
        if (at == order_.end()) {
            report("the full-screen player is not shown");
            return;
        }
        const Rect covered = shown_[player].frame;
        View* page = web->scrollView().get();
        auto under = [&](View* v) {
            if (v == web || v == page || page->isDescendantOf(v) || v->isDescendantOf(page)) return false;
            if (v->isDescendantOf(web)) return true;  // laid over the page
            return std::find(order_.begin(), at, v) != at && !player->isDescendantOf(v);
        };
        std::vector<View*> told;
        for (View* v : order_) {
            if (!under(v) || isEmpty(intersect(shown_[v].visible, covered))) continue;
            if (std::any_of(told.begin(), told.end(), [&](View* t) { return v->isDescendantOf(t); }))
                continue;
            GtkWidget* box = mirror().widgetForView(v);
            if (!box || !drawn(box)) continue;
            told.push_back(v);
            report(describeShown(v) + " is drawn under the full-screen player");
        }
        // What a screen reader finds there: only the player's own controls.
        std::vector<std::string> names;
        for (View* v : order_)
            if (auto* control = dynamic_cast<Control*>(v);
                control && (v == player || v->isDescendantOf(player)) && !under(v))
                names.push_back(control->accessibleName());
        GtkWidget* playerBox = mirror().widgetForView(player);
        auto area = playerBox ? boundsInWindow(playerBox) : std::nullopt;
        if (!area) return;
        for (const auto& a : announced)
            if (a.extents && isControl(a.role) && !isEmpty(intersect(*a.extents, *area)) &&
                std::find(names.begin(), names.end(), a.name) == names.end())
                report(a.role + " \"" + a.name + "\" " + rect(*a.extents) +
                       " is announced under the full-screen player");
    }

    // ------------------------------------------------------------ gestures

    // Whether a touch at p lands on view itself or on what it shows, no
    // control of its own and nothing over it taking it.
    bool landsOn(Point p, View& view) const {
        View* hit = modelHit(p);
        if (!hit || (hit != &view && !hit->isDescendantOf(&view))) return false;
        Control* control = modelControl(hit);
        return !control || !control->isDescendantOf(&view);
    }
    bool waitFor(const std::function<bool()>& cond) {
        return RunLoop::runUntil(
            [&] {
                shell_.flush();
                return cond();
            },
            5);
    }
    // Twenty moves, as a finger or a mouse makes them.
    bool realDrag(RealPointer& pointer, Point from, Point to) {
        settle();
        const bool sent = pointer.drag(screen(), from, to, 20);
        settle();
        return sent;
    }

    void checkRowSwipe(TableView& table, RealPointer& pointer) {
        auto source = table.dataSource();
        auto delegate = table.delegate();
        if (!source || table.isEditing() || !table.isUserInteractionEnabled()) return;
        for (const IndexPath& path : table.indexPathsForVisibleRows()) {
            if (!source->canEditRowAtIndexPath(table, path) ||
                (delegate &&
                 delegate->editingStyleForRowAtIndexPath(table, path) != TableViewCellEditingStyle::Delete))
                continue;
            auto cell = table.cellForRowAtIndexPath(path);
            auto it = cell ? shown_.find(cell.get()) : shown_.end();
            if (it == shown_.end() || !near(it->second.visible, it->second.frame)) continue;
            const Rect r = it->second.visible;
            const Point from{r.x() + r.width() * 0.7, r.y() + r.height() / 2};
            const Point to{r.x() + r.width() * 0.2, from.y};
            if (!landsOn(from, *cell) || !landsOn(to, *cell)) continue;
            const std::string who = describeShown(cell.get()) + " of " + describe(&table);
            if (!realDrag(pointer, from, to)) return;
            checked_.push_back("a sideways drag across " + who);
            if (!waitFor([&] { return table.swipedRow() == path && cell->deleteConfirmationButton(); })) {
                report(who + ": a real sideways drag across it shows no Delete confirmation");
            } else {
                GtkWidget* confirm = mirror().widgetForView(cell->deleteConfirmationButton().get());
                if (!confirm || !drawn(confirm))
                    report(who + ": the Delete confirmation a real swipe brings is not drawn");
            }
            table.cancelSwipeToDelete();
            settle();
            return;  // one row a table
        }
    }

    void checkPageTurns(ScrollView& scroll, RealPointer& pointer) {
        const double width = scroll.bounds().width();
        auto it = shown_.find(&scroll);
        if (it == shown_.end() || width <= 0 || scroll.contentSize().width < 2 * width - 0.5 ||
            !scroll.isScrollEnabled() || !near(it->second.visible, it->second.frame))
            return;
        const Rect r = it->second.visible;
        const double page = std::round(scroll.contentOffset().x / width);
        const bool forward = (page + 2) * width <= scroll.contentSize().width + 0.5;
        const Point right{r.x() + r.width() * 0.8, r.y() + r.height() / 2};
        const Point left{r.x() + r.width() * 0.2, right.y};
        if (!landsOn(right, scroll) || !landsOn(left, scroll)) return;
        const std::string who = describeShown(&scroll);
        auto swipe = [&](bool towardsNext, double expected) {
            if (!realDrag(pointer, towardsNext ? right : left, towardsNext ? left : right)) return false;
            if (waitFor([&] { return std::abs(scroll.contentOffset().x - expected) < 0.5; })) return true;
            report(who + ": a real swipe " + (towardsNext ? "to the left" : "to the right") +
                   " does not turn the page (its content stays at x " + num(scroll.contentOffset().x) +
                   ", the next page is at x " + num(expected) + ")");
            return false;
        };
        const double there = (forward ? page + 1 : page - 1) * width;
        checked_.push_back("swipes on " + who);
        if (swipe(forward, there)) swipe(!forward, page * width);
        if (std::abs(scroll.contentOffset().x - page * width) >= 0.5)
            scroll.setContentOffset({page * width, 0});
        settle();
    }

    GtkShell& shell_;
    std::map<const View*, Shown> shown_;
    std::vector<View*> order_;
    std::vector<std::string> out_;
    std::vector<std::string> checked_;
};

}  // namespace tdl::testing
