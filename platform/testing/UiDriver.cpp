/*
 * Drives a view tree as a user would: it finds views by tag or by displayed text, and acts on them
 * only after checking that a real touch would reach them. Every action returns a bool; on failure
 * it stores, through fail, a sentence naming the view and the reason, for the test to report. The
 * tree comes from the root given at construction or, without one, from the key window at each
 * call. collect lists the tree in pre-order, so views drawn later, in front, come later in the
 * list.
 */
#include "platform/testing/UiDriver.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

// Hidden views and alpha below 0.01 count as not shown; ancestors are not checked here.
bool selfShown(const View& v) {
    return !v.isHidden() && v.alpha() >= 0.01;
}

// Pre-order: a view comes before its subviews, and later siblings come after earlier ones, which
// is the drawing order. With visibleOnly, a view that is not shown drops its whole subtree.
void walk(const std::shared_ptr<View>& v, bool visibleOnly, std::vector<std::shared_ptr<View>>& out) {
    if (visibleOnly && !selfShown(*v)) return;
    out.push_back(v);
    auto subs = v->subviews();
    for (auto& s : subs) walk(s, visibleOnly, out);
}

std::string describeView(const View& v) {
    std::string s = v.className();
    if (v.tag() != 0) s += " tag " + std::to_string(v.tag());
    std::string text = v.displayText();
    if (!text.empty()) s += " \"" + text + "\"";
    return s;
}

// %g drops trailing zeros, so 100.0 prints as 100 and 12.5 as 12.5.
std::string fmt(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

// UTF-8 code points of text, each as its own string.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4; a stray continuation byte or invalid byte stands alone. For example, é,
        // bytes C3 A9, gives c >> 5 == 6 and one 2-byte string.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of text takes only the bytes that are left.
        n = std::min(n, text.size() - i);
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

UiDriver::UiDriver(std::shared_ptr<View> root) : root_(std::move(root)) {}

// Looked up again on each call, so a driver without a root follows whichever window is key at the
// time.
std::shared_ptr<View> UiDriver::root() const {
    if (root_) return root_;
    Window* w = Application::shared().keyWindow();
    return w ? w->shared_from_this() : nullptr;
}

// A view is shown only when it and every superview up to the top pass selfShown.
bool UiDriver::isShown(const View& view) {
    for (const View* v = &view; v; v = v->superview().get()) {
        if (!selfShown(*v)) return false;
    }
    return true;
}

// Always returns false, so callers can return fail(...) directly; error_ keeps only the latest
// message.
bool UiDriver::fail(std::string message) const {
    error_ = std::move(message);
    return false;
}

std::vector<std::shared_ptr<View>> UiDriver::collect(bool visibleOnly) const {
    std::vector<std::shared_ptr<View>> out;
    if (auto r = root()) walk(r, visibleOnly, out);
    return out;
}

// Picks the root's window, else the root itself when it is a Window, else the key window.
Window* UiDriver::windowForActions() const {
    if (auto r = root()) {
        if (Window* w = r->window()) return w;
        if (auto* w = dynamic_cast<Window*>(r.get())) return w;
    }
    return Application::shared().keyWindow();
}

// Returns the first match in pre-order, which is the match drawn first.
std::shared_ptr<View> UiDriver::findByTag(int tag, bool visibleOnly) const {
    for (auto& v : collect(visibleOnly)) {
        if (v->tag() == tag) return v;
    }
    return nullptr;
}

std::vector<std::shared_ptr<View>> UiDriver::findAllByTag(int tag, bool visibleOnly) const {
    std::vector<std::shared_ptr<View>> out;
    for (auto& v : collect(visibleOnly)) {
        if (v->tag() == tag) out.push_back(v);
    }
    return out;
}

std::shared_ptr<View> UiDriver::findByText(std::string_view text, bool visibleOnly) const {
    for (auto& v : collect(visibleOnly)) {
        if (v->displayText() == text) return v;
    }
    return nullptr;
}

std::vector<std::shared_ptr<View>> UiDriver::findAllByText(std::string_view text, bool visibleOnly) const {
    std::vector<std::shared_ptr<View>> out;
    for (auto& v : collect(visibleOnly)) {
        if (v->displayText() == text) out.push_back(v);
    }
    return out;
}

bool UiDriver::reachable(const View& view, std::string& why) const {
    if (!isShown(view)) {
        why = describeView(view) + " is hidden";
        return false;
    }
    // A control must take touches itself; a tap on a label or an image goes
    // on to the view under it.
    bool isControl = dynamic_cast<const Control*>(&view) != nullptr;
    // For a non-control, only its ancestors must take touches; the view itself may refuse them.
    for (const View* v = isControl ? &view : view.superview().get(); v; v = v->superview().get()) {
        if (!v->isUserInteractionEnabled()) {
            why = describeView(view) + " does not take touches (" + describeView(*v) + ")";
            return false;
        }
    }
    Window* w = view.window();
    if (!w) return true;  // a loose view: nothing can cover it
    // Converted to window coordinates; the centre is shifted by the window's bounds origin before
    // the hit test.
    Rect r = view.convertRectToView(view.bounds(), nullptr);
    if (r.width() <= 0 || r.height() <= 0) {
        why = describeView(view) + " has no size on screen";
        return false;
    }
    Point c{r.x() + r.width() / 2, r.y() + r.height() / 2};
    Rect wb = w->bounds();
    auto hit = w->hitTest({c.x + wb.x(), c.y + wb.y()});
    if (!hit) {
        why = describeView(view) + " is off the screen";
        return false;
    }
    // A non-control whose hit view is one of its ancestors still counts as reachable, since a tap
    // there goes on to the view under it.
    bool passesThrough = !isControl && view.isDescendantOf(hit.get());
    // Reachable when the hit view is the view itself, lies inside it, or passes through as above;
    // any other hit view covers it.
    if (hit.get() != &view && !hit->isDescendantOf(&view) && !passesThrough) {
        why = describeView(view) + " is covered by " + describeView(*hit);
        return false;
    }
    return true;
}

bool UiDriver::tap(const std::shared_ptr<View>& view) {
    if (!view) return fail("nothing to tap");
    std::string why;
    // Controls get tap() directly after the enabled and reach checks. Other views get a tap sent
    // to the window at their centre, and that send counts as done.
    if (auto control = std::dynamic_pointer_cast<Control>(view)) {
        if (!control->isEnabled()) return fail(describeView(*view) + " is disabled");
        if (!reachable(*view, why)) return fail(why);
        if (!control->tap()) return fail(describeView(*view) + " ignored the tap");
        return true;
    }
    if (!reachable(*view, why)) return fail(why);
    Window* w = view->window();
    if (!w) return fail(describeView(*view) + " is in no window");
    Rect r = view->convertRectToView(view->bounds(), nullptr);
    w->sendTap({r.x() + r.width() / 2, r.y() + r.height() / 2});
    return true;
}

bool UiDriver::tapText(std::string_view title) {
    auto all = findAllByText(title, true);
    if (all.empty()) return fail("no view shows \"" + std::string(title) + "\"");
    // Frontmost first, controls before other views.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            bool isControl = std::dynamic_pointer_cast<Control>(*it) != nullptr;
            if ((pass == 0) != isControl) continue;
            std::string why;
            if (reachable(**it, why)) return tap(*it);
        }
    }
    // When no match is reachable, the reason reported is that of the frontmost match.
    std::string why;
    reachable(*all.back(), why);
    return fail(why);
}

bool UiDriver::tapTag(int tag) {
    // Only shown views are searched, and the first one in pre-order is tapped.
    auto v = findByTag(tag, true);
    if (!v) return fail("no shown view has tag " + std::to_string(tag));
    return tap(v);
}

bool UiDriver::tapAt(Point windowPoint) {
    Window* w = windowForActions();
    if (!w) return fail("no window");
    // sendTap returns false when no view is at the point.
    if (!w->sendTap(windowPoint))
        return fail("nothing at (" + fmt(windowPoint.x) + ", " + fmt(windowPoint.y) + ")");
    return true;
}

// --- drags ---

bool UiDriver::drag(const std::shared_ptr<View>& view, double dx, double dy, int moves, bool lift) {
    if (!view) return fail("nothing to drag");
    std::string why;
    if (!reachable(*view, why)) return fail(why);
    Window* w = view->window();
    if (!w) return fail(describeView(*view) + " is in no window");
    // Holds the window by shared_ptr for the length of the pan, so a handler that drops it cannot
    // destroy it midway.
    std::shared_ptr<View> keep = w->weak_from_this().lock();
    Rect r = view->convertRectToView(view->bounds(), nullptr);
    Point start{r.x() + r.width() / 2, r.y() + r.height() / 2};
    // Moves are at least 1 and evenly spaced: dx 100 with 4 moves steps to 25, 50, 75 and 100. The
    // first step goes with beginPan, so a single move sends no movePan.
    moves = std::max(1, moves);
    auto at = [&](int i) { return Point{start.x + dx * i / moves, start.y + dy * i / moves}; };
    if (!w->beginPan(start, at(1))) return fail("nothing takes a drag on " + describeView(*view));
    for (int i = 2; i <= moves; ++i) w->movePan(at(i));
    // lift ends the pan at the last point; otherwise the pan is cancelled, as when a touch is
    // interrupted.
    if (lift)
        w->endPan(at(moves));
    else
        w->cancelPan();
    return true;
}

// --- tables ---

bool UiDriver::tapRow(TableView& table, const IndexPath& path) {
    std::string why;
    if (!isShown(table)) return fail("the table is hidden");
    // Sections and rows are checked against the table's counts, negatives included, before any
    // scrolling.
    if (path.section >= table.numberOfSections() || path.row >= table.numberOfRowsInSection(path.section) ||
        path.row < 0 || path.section < 0)
        return fail("the table has no row " + path.description());
    // Scrolled into view without animation, so that the cell exists at once.
    table.scrollToRowAtIndexPath(path, TableViewScrollPosition::None, false);
    auto cell = table.cellForRowAtIndexPath(path);
    if (!cell) return fail("row " + path.description() + " is not in sight");
    if (table.window()) {
        Rect r = cell->convertRectToView(cell->bounds(), nullptr);
        Window* w = table.window();
        Rect wb = w->bounds();
        // The cell's centre must hit the table or a view inside it; an overlay in front fails the
        // tap.
        auto hit = w->hitTest({r.x() + r.width() / 2 + wb.x(), r.y() + r.height() / 2 + wb.y()});
        if (!hit || (hit.get() != &table && !hit->isDescendantOf(&table)))
            return fail("row " + path.description() + " is covered by " +
                        (hit ? describeView(*hit) : std::string("nothing")));
    }
    // A refused selection only leaves a message in error_; the call still returns true.
    if (!table.selectRowFromUser(path)) error_ = "row " + path.description() + " was not selected";
    return true;
}

bool UiDriver::tapRowWithText(TableView& table, std::string_view text) {
    // Only rows in sight are searched, in the order the table gives them; the first whose cell
    // shows text is tapped.
    for (auto& p : table.indexPathsForVisibleRows()) {
        if (auto c = table.cellForRowAtIndexPath(p); c && c->displayText() == text) return tapRow(table, p);
    }
    return fail("no row in sight shows \"" + std::string(text) + "\"");
}

bool UiDriver::swipeToDelete(TableView& table, const IndexPath& path) {
    if (!isShown(table)) return fail("the table is hidden");
    // The swipe only reveals the delete button; the button is then pressed through tap, with the
    // same checks as any control.
    if (!table.swipeToDeleteFromUser(path))
        return fail("row " + path.description() + " cannot be deleted by a swipe");
    auto cell = table.cellForRowAtIndexPath(path);
    auto confirm = cell ? cell->deleteConfirmationButton() : nullptr;
    if (!confirm) return fail("row " + path.description() + " shows no delete button");
    return tap(confirm);
}

bool UiDriver::tapAccessory(TableView& table, const IndexPath& path) {
    if (!isShown(table)) return fail("the table is hidden");
    table.scrollToRowAtIndexPath(path, TableViewScrollPosition::None, false);
    auto cell = table.cellForRowAtIndexPath(path);
    if (!cell) return fail("row " + path.description() + " is not in sight");
    // An accessory that is not a Control is treated as absent.
    auto accessory = std::dynamic_pointer_cast<Control>(cell->currentAccessoryView());
    if (!accessory) return fail("row " + path.description() + " has no accessory button");
    return tap(accessory);
}

std::vector<std::string> UiDriver::visibleRowTexts(TableView& table) const {
    std::vector<std::string> out;
    for (auto& p : table.indexPathsForVisibleRows()) {
        if (auto c = table.cellForRowAtIndexPath(p)) out.push_back(c->displayText());
    }
    return out;
}

// --- fields and controls ---

bool UiDriver::typeText(TextField& field, std::string_view text) {
    std::string why;
    if (!field.isEnabled()) return fail("the field is disabled");
    // Reachability is checked only for a field placed in a view; a loose field is typed into
    // directly.
    if (field.superview() && !reachable(field, why)) return fail(why);
    if (!field.isEditing() && !field.becomeFirstResponder())
        return fail("the field refused to begin editing");
    for (auto& ch : characters(text)) {
        // A character the delegate refuses is simply not typed, as on a keyboard.
        field.replaceCharactersFromUser(TextRange{field.text().size(), 0}, ch);
    }
    return true;
}

bool UiDriver::replaceText(TextField& field, std::string_view text) {
    if (!field.isEnabled()) return fail("the field is disabled");
    if (!field.isEditing() && !field.becomeFirstResponder())
        return fail("the field refused to begin editing");
    // Clears the field by replacing the whole text with an empty string, then types text one code
    // point at a time through typeText, which also makes the reach check.
    if (!field.text().empty() && !field.replaceCharactersFromUser(TextRange{0, field.text().size()}, ""))
        return fail("the field refused to be emptied");
    return typeText(field, text);
}

bool UiDriver::pressReturn(TextField& field) {
    // Unlike the other field actions, this makes no enabled or reach check.
    if (!field.isEditing() && !field.becomeFirstResponder())
        return fail("the field refused to begin editing");
    field.returnKeyFromUser();
    return true;
}

bool UiDriver::toggleSwitch(Switch& control) {
    std::string why;
    if (!control.isEnabled()) return fail("the switch is disabled");
    if (control.superview() && !reachable(control, why)) return fail(why);
    // Flips the current state through the user path.
    control.setOnFromUser(!control.isOn());
    return true;
}

bool UiDriver::setSlider(Slider& slider, float value) {
    std::string why;
    if (!slider.isEnabled()) return fail("the slider is disabled");
    if (slider.superview() && !reachable(slider, why)) return fail(why);
    // The value is passed on as given.
    slider.setValueFromUser(value);
    return true;
}

// --- alerts and sheets ---

std::vector<std::shared_ptr<AlertView>> UiDriver::visibleAlerts() const {
    std::vector<std::shared_ptr<AlertView>> out;
    Window* w = windowForActions();
    if (!w) return out;
    // Only direct subviews of the overlay layer are looked at, back to front.
    for (auto& v : w->overlayLayer()->subviews()) {
        if (auto a = std::dynamic_pointer_cast<AlertView>(v); a && a->isVisible()) out.push_back(a);
    }
    return out;
}

std::vector<std::shared_ptr<ActionSheet>> UiDriver::visibleActionSheets() const {
    std::vector<std::shared_ptr<ActionSheet>> out;
    Window* w = windowForActions();
    if (!w) return out;
    for (auto& v : w->overlayLayer()->subviews()) {
        if (auto a = std::dynamic_pointer_cast<ActionSheet>(v); a && a->isVisible()) out.push_back(a);
    }
    return out;
}

std::shared_ptr<View> UiDriver::frontPanel() const {
    Window* w = windowForActions();
    if (!w) return nullptr;
    const auto& subs = w->overlayLayer()->subviews();
    // Walked from the end, so the frontmost visible alert or sheet wins.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto a = std::dynamic_pointer_cast<AlertView>(*it); a && a->isVisible()) return a;
        if (auto s = std::dynamic_pointer_cast<ActionSheet>(*it); s && s->isVisible()) return s;
    }
    return nullptr;
}

bool UiDriver::pressAlertButton(std::string_view title) {
    auto panel = frontPanel();
    if (!panel) return fail("no alert or sheet is shown");
    std::shared_ptr<Button> button;
    std::vector<std::string> titles;
    if (auto a = std::dynamic_pointer_cast<AlertView>(panel)) {
        for (int i = 0; i < a->numberOfButtons(); ++i) {
            titles.push_back(a->buttonTitleAtIndex(i));
            // The first button with that title is kept; all titles are still collected for the
            // failure message.
            if (!button && titles.back() == title) button = a->buttonAtIndex(i);
        }
    } else if (auto s = std::dynamic_pointer_cast<ActionSheet>(panel)) {
        for (int i = 0; i < s->numberOfButtons(); ++i) {
            titles.push_back(s->buttonTitleAtIndex(i));
            if (!button && titles.back() == title) button = s->buttonAtIndex(i);
        }
    }
    if (!button) {
        std::string list;
        // Builds the quoted list, for example "OK", "Cancel".
        for (auto& t : titles) list += (list.empty() ? "\"" : ", \"") + t + "\"";
        return fail("the front " + std::string(panel->className()) + " \"" + panel->displayText() +
                    "\" has no button \"" + std::string(title) + "\" (it has " + list + ")");
    }
    // tap then applies the enabled and reach checks to the button.
    return tap(button);
}

// --- dump ---

std::string UiDriver::dump(const std::shared_ptr<View>& from) const {
    std::string out;
    // Each line is indented two spaces per depth and gives the class and the frame. It then adds
    // tag, text, hidden and alpha only when they differ from their defaults. Hidden subtrees are
    // included.
    std::function<void(const std::shared_ptr<View>&, int)> line = [&](const std::shared_ptr<View>& v,
                                                                      int depth) {
        Rect f = v->frame();
        out += std::string(depth * 2, ' ') + v->className() + " (" + fmt(f.x()) + ", " + fmt(f.y()) + ", " +
               fmt(f.width()) + ", " + fmt(f.height()) + ")";
        if (v->tag() != 0) out += " tag=" + std::to_string(v->tag());
        std::string text = v->displayText();
        if (!text.empty()) out += " \"" + text + "\"";
        if (v->isHidden()) out += " hidden";
        if (v->alpha() < 1) out += " alpha=" + fmt(v->alpha());
        out += "\n";
        for (auto& s : v->subviews()) line(s, depth + 1);
    };
    // Without from, dumps from root(); when there is no root either, the result is empty.
    auto start = from ? from : root();
    if (start) line(start, 0);
    return out;
}

}  // namespace tdl
