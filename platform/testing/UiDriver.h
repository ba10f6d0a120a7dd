#pragma once
// Drives the headless ui in tests the way a user would: finds views by tag,
// type or visible text, taps controls and table rows, types into fields,
// presses alert and sheet buttons, and dumps the screen as text. Actions
// that a user could not do (a hidden, disabled or covered control) are
// refused: they return false and lastError() says why.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace tdl {

class Window;
class TableView;
class TextField;
class Switch;
class Slider;
class AlertView;
class ActionSheet;

class UiDriver {
  public:
    // root: the tree to search; nullptr means the key window at each call.
    explicit UiDriver(std::shared_ptr<View> root = nullptr);

    std::shared_ptr<View> root() const;

    // True when the view and all its ancestors are shown (not hidden, alpha
    // at least 0.01) and, for views in a window, the tree reaches it.
    static bool isShown(const View& view);

    // --- finding (depth-first, back to front; visibleOnly skips hidden branches) ---
    std::shared_ptr<View> findByTag(int tag, bool visibleOnly = true) const;
    std::vector<std::shared_ptr<View>> findAllByTag(int tag, bool visibleOnly = true) const;
    // Exact match of displayText() (a label's text, a button's title, a field's text, a cell's text).
    std::shared_ptr<View> findByText(std::string_view text, bool visibleOnly = true) const;
    std::vector<std::shared_ptr<View>> findAllByText(std::string_view text, bool visibleOnly = true) const;
    template <class T>
    std::vector<std::shared_ptr<T>> findAll(bool visibleOnly = true) const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& v : collect(visibleOnly)) {
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
        }
        return out;
    }
    template <class T>
    std::shared_ptr<T> find(bool visibleOnly = true) const {
        auto all = findAll<T>(visibleOnly);
        return all.empty() ? nullptr : all.front();
    }

    // --- touches ---
    // A control gets touch down then touch up inside; another view gets a tap
    // at its centre through the window (recognisers, rows).
    bool tap(const std::shared_ptr<View>& view);
    // The frontmost shown view whose text is title (controls first).
    bool tapText(std::string_view title);
    bool tapTag(int tag);
    // A tap at a point of the window (its recognisers and controls decide).
    bool tapAt(Point windowPoint);

    // --- drags ---
    // A drag on view that starts at its centre and moves by (dx, dy) points in
    // equal moves; then the touch lifts, or, with lift false, the drag is
    // cancelled. Refused when the view cannot be touched or nothing there
    // takes drags.
    bool drag(const std::shared_ptr<View>& view, double dx, double dy, int moves = 4, bool lift = true);

    // --- tables ---
    bool tapRow(TableView& table, const IndexPath& path);
    // The first row in sight whose cell shows text.
    bool tapRowWithText(TableView& table, std::string_view text);
    // Swipe across the row, then tap its delete confirmation.
    bool swipeToDelete(TableView& table, const IndexPath& path);
    bool tapAccessory(TableView& table, const IndexPath& path);
    // Texts of the rows in sight, in order.
    std::vector<std::string> visibleRowTexts(TableView& table) const;

    // --- fields and controls ---
    // Begins editing when needed, then types text one character at a time
    // (each asked of the delegate, each sending EditingChanged).
    bool typeText(TextField& field, std::string_view text);
    // Empties the field with its clear button first, then types text.
    bool replaceText(TextField& field, std::string_view text);
    bool pressReturn(TextField& field);
    bool toggleSwitch(Switch& control);
    bool setSlider(Slider& slider, float value);

    // --- alerts and sheets, frontmost last ---
    std::vector<std::shared_ptr<AlertView>> visibleAlerts() const;
    std::vector<std::shared_ptr<ActionSheet>> visibleActionSheets() const;
    // The frontmost alert or sheet (nullptr when none).
    std::shared_ptr<View> frontPanel() const;
    // Presses the button of that title on the frontmost alert or sheet.
    bool pressAlertButton(std::string_view title);

    // The tree as indented lines: type, frame, tag, text, hidden, alpha.
    std::string dump(const std::shared_ptr<View>& from = nullptr) const;

    const std::string& lastError() const { return error_; }

  private:
    std::vector<std::shared_ptr<View>> collect(bool visibleOnly) const;
    Window* windowForActions() const;
    bool fail(std::string message) const;
    bool reachable(const View& view, std::string& why) const;

    std::shared_ptr<View> root_;
    mutable std::string error_;
};

}  // namespace tdl
