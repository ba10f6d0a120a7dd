#pragma once
// One row of a table: a content view with a text label, an optional detail
// label and an image view placed by the cell's style, an accessory at the
// right, the editing control at the left while editing and the delete
// confirmation button after a swipe. Cells are reused by reuse identifier.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace tdl {

class TableView;

// Platform numbers are kept (subtitle is 3).
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View {
  public:
    // Width of the editing control column while editing, in points.
    static constexpr double EditingIndent = 38;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
    ~TableViewCell() override;
    const char* className() const override { return "TableViewCell"; }
    // The text label's text (what a driver finds the row by).
    std::string displayText() const override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called before dequeueReusableCell hands the cell out again.
    virtual void prepareForReuse();

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // nullptr for the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Shown in place of the accessory type when set.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    // The view shown for the accessory now (custom view, indicator or button); nullptr when none.
    std::shared_ptr<View> currentAccessoryView() const { return shownAccessory_; }

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackground_; }

    // --- editing (the table sets these) ---
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(TableViewCellEditingStyle style);
    bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
    void setShouldIndentWhileEditing(bool on);
    bool showingDeleteConfirmation() const { return showingConfirmation_; }
    void setShowingDeleteConfirmation(bool on, const std::string& title = "Delete");
    // The "−"/"+" control at the left while editing (nullptr otherwise).
    std::shared_ptr<Button> editingControl() const;
    // The red confirmation button (nullptr while not shown).
    std::shared_ptr<Button> deleteConfirmationButton() const;

    // The table that shows the cell (set by it); nullptr when none or gone.
    std::shared_ptr<TableView> tableView() const { return table_.lock(); }
    void setTableView(std::weak_ptr<TableView> table) { table_ = std::move(table); }

    // Places the content view, accessory, editing control and the labels by style.
    void layoutSubviews() override;

  private:
    void updateAccessory();
    void updateEditingControls();
    void updateSelectionLook();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_, selectedBackground_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_, shownAccessory_;
    std::shared_ptr<Button> detailButton_, editingControl_, confirmButton_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    bool indentWhileEditing_ = true;
    bool showingConfirmation_ = false;
    std::weak_ptr<TableView> table_;
};

}  // namespace tdl
