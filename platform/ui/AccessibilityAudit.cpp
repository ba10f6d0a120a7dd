/*
 * Walks a view tree depth-first and collects one line per shown control that is an accessibility
 * element but has an empty accessible name. A hidden view, or one below MinimumVisibleAlpha, cuts
 * off its whole branch, subviews included. A text field's left and right views are walked after
 * its subviews, each given its window origin from the field's own geometry. The two public entry
 * points differ only in their roots: one given view, or each window of the application in the
 * order Application returns them.
 */
#include "platform/ui/AccessibilityAudit.h"

#include <optional>

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

// at: where v's origin is in window coordinates when it is not where its
// superview puts it (a text field's side view).
void walk(const View& v, std::vector<std::string>& out, std::optional<Point> at = std::nullopt) {
    if (v.isHidden() || v.alpha() < View::MinimumVisibleAlpha) return;
    if (auto* control = dynamic_cast<const Control*>(&v);
        control && control->isAccessibilityElement() && control->accessibleName().empty()) {
        // Side views pass their origin in; any other view converts its own (0, 0) to window
        // coordinates, since nullptr as target means the window.
        Point origin = at.value_or(v.convertPointToView({0, 0}, nullptr));
        std::string where = std::string(v.className()) + " at " + std::to_string(int(origin.x)) + "," +
                            std::to_string(int(origin.y));
        if (v.tag() != 0) where += " (tag " + std::to_string(v.tag()) + ")";
        out.push_back(std::move(where));
    }
    for (const auto& s : v.subviews()) walk(*s, out);
    if (auto* field = dynamic_cast<const TextField*>(&v)) {
        // Side views sit at the field's ends, centred on its height.
        auto side = [&](const View& s, bool left) {
            // Example: a field 200 by 30 with a 20 by 20 right view puts it at (180, 5) in the
            // field, converted to the window before walking.
            Size f = field->bounds().size, own = s.frame().size;
            walk(s, out,
                 field->convertPointToView({left ? 0 : f.width - own.width, (f.height - own.height) / 2},
                                           nullptr));
        };
        if (field->isLeftViewVisible()) side(*field->leftView(), true);
        if (field->isRightViewVisible()) side(*field->rightView(), false);
    }
}

}  // namespace

std::vector<std::string> AccessibilityAudit::unnamedControls(const View& root) {
    std::vector<std::string> out;
    walk(root, out);
    return out;
}

std::vector<std::string> AccessibilityAudit::unnamedControlsOnScreen() {
    std::vector<std::string> out;
    for (Window* w : Application::shared().windows()) walk(*w, out);
    return out;
}

}  // namespace tdl
