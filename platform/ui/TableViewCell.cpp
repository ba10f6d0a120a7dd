/*
 * Builds one table row and keeps its subviews in step with its state. The constructor stacks a
 * selection background and a content view; the content view holds the image view and the labels,
 * with fonts and colours set by the style. Each accessory, selection or editing setter stores its
 * value and calls one update routine. That routine adds or removes the accessory, the editing
 * control or the confirmation button, then forces a layout. layoutSubviews reserves room at both
 * edges for those views and gives the remaining width to the content view, whose labels it places
 * by style.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace tdl {

namespace {
constexpr double kPadding = 10;
constexpr double kConfirmWidth = 64;
// Used for every selection style except Gray, including None, where the background stays hidden
// anyway.
const Color kBlueSelection = Color::rgba(0.02, 0.46, 0.91);
const Color kGraySelection = Color::whiteLevel(0.75);
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, TableView::DefaultRowHeight)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    // Added before the content view, so the content view comes later in the subview order. It
    // takes no touches.
    selectedBackground_ = std::make_shared<View>(bounds());
    selectedBackground_->setHidden(true);
    selectedBackground_->setUserInteractionEnabled(false);
    addSubview(selectedBackground_);
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setBackgroundColor(Color::clear());
    contentView_->setOpaque(false);
    addSubview(contentView_);

    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setBackgroundColor(Color::clear());
    contentView_->addSubview(textLabel_);
    // For Default the detail label stays null. The style never changes after construction, so the
    // layout cases for the other styles use it without a null check.
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setBackgroundColor(Color::clear());
        contentView_->addSubview(detailTextLabel_);
    }
    switch (style) {
        case TableViewCellStyle::Default:
            textLabel_->setFont(Font::boldSystemFont(20));
            break;
        case TableViewCellStyle::Subtitle:
            textLabel_->setFont(Font::boldSystemFont(18));
            detailTextLabel_->setFont(Font::systemFont(14));
            detailTextLabel_->setTextColor(Color::gray());
            break;
        case TableViewCellStyle::Value1:
            textLabel_->setFont(Font::boldSystemFont(17));
            detailTextLabel_->setFont(Font::systemFont(17));
            detailTextLabel_->setTextColor(Color::rgba(0.22, 0.33, 0.53));
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
            break;
        case TableViewCellStyle::Value2:
            textLabel_->setFont(Font::boldSystemFont(12));
            textLabel_->setTextColor(Color::rgba(0.32, 0.4, 0.57));
            textLabel_->setTextAlignment(TextAlignment::Right);
            detailTextLabel_->setFont(Font::boldSystemFont(15));
            break;
    }
}

TableViewCell::~TableViewCell() = default;

std::string TableViewCell::displayText() const {
    return textLabel_->text();
}

// Clears selection, highlight and the delete confirmation, which also removes the confirmation
// button. Editing state, accessory and label text are left as they are.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setShowingDeleteConfirmation(false);
}

// --- accessory ---

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    updateAccessory();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    accessoryView_ = std::move(view);
    updateAccessory();
}

// A custom accessory view wins over the accessory type. The indicator and checkmark labels are
// built anew on every call, while the detail button is created once and then reused.
void TableViewCell::updateAccessory() {
    std::shared_ptr<View> next;
    if (accessoryView_) {
        next = accessoryView_;
    } else {
        switch (accessoryType_) {
            case TableViewCellAccessoryType::None:
                break;
            case TableViewCellAccessoryType::DisclosureIndicator: {
                auto l = std::make_shared<Label>(Rect(0, 0, 10, 20));
                l->setText("\u203A");
                l->setFont(Font::boldSystemFont(20));
                l->setTextColor(Color::gray());
                l->setBackgroundColor(Color::clear());
                next = l;
                break;
            }
            case TableViewCellAccessoryType::Checkmark: {
                auto l = std::make_shared<Label>(Rect(0, 0, 14, 20));
                l->setText("\u2713");
                l->setFont(Font::boldSystemFont(17));
                l->setTextColor(Color::rgba(0.2, 0.3, 0.5));
                l->setBackgroundColor(Color::clear());
                next = l;
                break;
            }
            case TableViewCellAccessoryType::DetailDisclosureButton: {
                if (!detailButton_) {
                    detailButton_ = std::make_shared<Button>(ButtonType::DetailDisclosure);
                    detailButton_->setFrameSize({29, 31});
                    detailButton_->setAccessibilityLabel("Details");
                    // The button finds its cell when pressed: this may run inside a subclass constructor.
                    detailButton_->addTarget(
                        this,
                        [](Control& sender) {
                            // The lambda captures nothing and looks the cell up through the
                            // sender's ancestors, so a press does nothing if the button is outside
                            // a cell or the cell has no table.
                            auto cell = sender.superviewOfType<TableViewCell>();
                            if (auto t = cell ? cell->tableView() : nullptr)
                                t->accessoryButtonTappedInCell(*cell);
                        },
                        ControlEvent::TouchUpInside);
                }
                next = detailButton_;
                break;
            }
        }
    }
    // Returns early when the same custom view or the same detail button is set again. A new
    // indicator or checkmark label never compares equal, so setting one of those types again swaps
    // in a fresh label.
    if (next == shownAccessory_) return;
    // Detaches the old view only while this cell is still its parent, so a custom view that was
    // moved elsewhere is not pulled from its new parent.
    if (shownAccessory_ && shownAccessory_->superview().get() == this) shownAccessory_->removeFromSuperview();
    shownAccessory_ = next;
    if (shownAccessory_) addSubview(shownAccessory_);
    setNeedsLayout();
    layoutIfNeeded();
}

// --- selection ---

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
    selectionStyle_ = s;
    updateSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateSelectionLook();
}

void TableViewCell::updateSelectionLook() {
    // Selected or highlighted turns the look on unless the style is None. The colour is set even
    // while the background is hidden.
    bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    selectedBackground_->setBackgroundColor(
        selectionStyle_ == TableViewCellSelectionStyle::Gray ? kGraySelection : kBlueSelection);
    selectedBackground_->setHidden(!on);
    textLabel_->setHighlighted(on);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(on);
    imageView_->setHighlighted(on);
}

// --- editing ---

void TableViewCell::setEditing(bool editing, bool) {
    // Skipping an unchanged value keeps a repeated setEditing(false) from doing the update work
    // again.
    if (editing_ == editing) return;
    editing_ = editing;
    // Leaving editing also drops the delete confirmation, so updateEditingControls removes its
    // button.
    if (!editing) showingConfirmation_ = false;
    updateEditingControls();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
    editingStyle_ = style;
    updateEditingControls();
}

void TableViewCell::setShouldIndentWhileEditing(bool on) {
    indentWhileEditing_ = on;
    setNeedsLayout();
    layoutIfNeeded();
}

// The title applies only when turning the confirmation on. Turning it off keeps the button object
// for the next time it is shown.
void TableViewCell::setShowingDeleteConfirmation(bool on, const std::string& title) {
    showingConfirmation_ = on;
    if (on) {
        if (!confirmButton_) {
            confirmButton_ = std::make_shared<Button>(ButtonType::Custom);
            confirmButton_->setBackgroundColor(Color::rgba(0.8, 0.1, 0.1));
            confirmButton_->setTitleColor(Color::white());
            confirmButton_->titleLabel()->setFont(Font::boldSystemFont(14));
            confirmButton_->setCornerRadius(5);
            // The button finds its cell when pressed: this may run inside a subclass constructor.
            confirmButton_->addTarget(
                this,
                [](Control& sender) {
                    auto cell = sender.superviewOfType<TableViewCell>();
                    if (auto t = cell ? cell->tableView() : nullptr) t->deleteConfirmedInCell(*cell);
                },
                ControlEvent::TouchUpInside);
        }
        confirmButton_->setTitle(title);
    }
    updateEditingControls();
}

std::shared_ptr<Button> TableViewCell::editingControl() const {
    // The button is kept after editing ends, so it counts as the editing control only while it is
    // attached to this cell.
    return editingControl_ && editingControl_->superview().get() == this ? editingControl_ : nullptr;
}

std::shared_ptr<Button> TableViewCell::deleteConfirmationButton() const {
    return showingConfirmation_ ? confirmButton_ : nullptr;
}

void TableViewCell::updateEditingControls() {
    // The same condition is checked in layoutSubviews. This routine runs after every change to
    // editing_ or editingStyle_, so the control exists whenever layout needs it.
    bool control = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
    if (control) {
        if (!editingControl_) {
            editingControl_ = std::make_shared<Button>(ButtonType::Custom);
            editingControl_->setFrameSize({22, 22});
            editingControl_->setCornerRadius(11);
            editingControl_->setTitleColor(Color::white());
            editingControl_->titleLabel()->setFont(Font::boldSystemFont(17));
            // The button finds its cell when pressed: this may run inside a subclass constructor.
            editingControl_->addTarget(
                this,
                [](Control& sender) {
                    auto cell = sender.superviewOfType<TableViewCell>();
                    if (auto t = cell ? cell->tableView() : nullptr) t->editingControlTappedInCell(*cell);
                },
                ControlEvent::TouchUpInside);
        }
        bool insert = editingStyle_ == TableViewCellEditingStyle::Insert;
        // Insert shows "+" on green; Delete shows a minus sign on red.
        editingControl_->setTitle(insert ? "+" : "\u2212");
        editingControl_->setBackgroundColor(insert ? Color::rgba(0.1, 0.6, 0.1) : Color::rgba(0.8, 0.1, 0.1));
        if (editingControl_->superview().get() != this) addSubview(editingControl_);
    } else if (editingControl_ && editingControl_->superview().get() == this) {
        editingControl_->removeFromSuperview();
    }
    if (showingConfirmation_) {
        // showingConfirmation_ becomes true only through setShowingDeleteConfirmation(true), which
        // creates the button first, so it is non-null here.
        if (confirmButton_->superview().get() != this) addSubview(confirmButton_);
    } else if (confirmButton_ && confirmButton_->superview().get() == this) {
        confirmButton_->removeFromSuperview();
    }
    setNeedsLayout();
    layoutIfNeeded();
}

// --- layout ---

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double w = b.width(), h = b.height();
    selectedBackground_->setFrame(Rect(0, 0, w, h));

    bool control = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
    // The content view shifts right by EditingIndent (38) only while the control is shown and
    // indenting is on.
    double left = control && indentWhileEditing_ ? EditingIndent : 0;
    double right = 0;
    if (control) editingControl_->setFrame(Rect(8, (h - 22) / 2, 22, 22));
    if (showingConfirmation_) {
        // The button is 64 wide, 8 from the right edge and 30 high, centred vertically (y = 7 for
        // h = 44). It reserves 64 + 16 = 80 points on the right.
        confirmButton_->setFrame(Rect(w - kConfirmWidth - 8, (h - 30) / 2, kConfirmWidth, 30));
        right = kConfirmWidth + 16;
    }
    if (shownAccessory_) {
        // The accessory is hidden during editing or confirmation. When it is shown, no
        // confirmation is showing, so its width simply replaces the right reserve.
        bool show = !editing_ && !showingConfirmation_;
        shownAccessory_->setHidden(!show);
        if (show) {
            Size s = shownAccessory_->frameSize();
            // For example, a 10×20 indicator in a 320×44 cell gets x = 300 and y = 12, and
            // reserves 30 points on the right.
            shownAccessory_->setFrame(Rect(w - kPadding - s.width, (h - s.height) / 2, s.width, s.height));
            right = s.width + 2 * kPadding;
        }
    }
    // Clamped at zero so a narrow cell gets no negative width. For example, 320 − 38 indent − 80
    // confirmation = 202.
    double cw = std::max(0.0, w - left - right);
    contentView_->setFrame(Rect(left, 0, cw, h));

    double x = kPadding;
    if (auto img = imageView_->image()) {
        Size s = img->size();
        // An image taller than the row is scaled down to the row height, keeping its aspect ratio.
        // For example, 60×88 at h = 44 becomes 30×44.
        if (s.height > h && s.height > 0) s = {s.width * h / s.height, h};
        imageView_->setFrame(Rect(kPadding, (h - s.height) / 2, s.width, s.height));
        // The text starts after the image and padding on both sides: 10 + 30 + 10 = 50.
        x = kPadding + s.width + kPadding;
    } else {
        imageView_->setFrame(Rect(0, 0, 0, 0));
    }
    // The labels' width leaves the same padding on the right, clamped at zero.
    double tw = std::max(0.0, cw - x - kPadding);
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame(Rect(x, 0, tw, h));
            break;
        case TableViewCellStyle::Subtitle: {
            double th = textLabel_->font().lineHeight();
            // When the detail text is empty it gets zero height, so the title alone is centred.
            double dh = detailTextLabel_->text().empty() ? 0 : detailTextLabel_->font().lineHeight();
            // Centres the title and detail stack vertically, pinning it to the top if the stack is
            // taller than the row.
            double top = std::max(0.0, (h - th - dh) / 2);
            textLabel_->setFrame(Rect(x, top, tw, th));
            detailTextLabel_->setFrame(Rect(x, top + th, tw, dh));
            break;
        }
        case TableViewCellStyle::Value1: {
            // The text takes its natural width up to tw, and the detail is right-aligned in what
            // remains minus padding. For example, tw = 280, text 100 and detail 200 give a detail
            // width of 170, ending at the right edge.
            double textW = std::min(textLabel_->sizeThatFits({0, 0}).width, tw);
            double detailW =
                std::max(0.0, std::min(detailTextLabel_->sizeThatFits({0, 0}).width, tw - textW - kPadding));
            textLabel_->setFrame(Rect(x, 0, textW, h));
            detailTextLabel_->setFrame(Rect(x + tw - detailW, 0, detailW, h));
            break;
        }
        case TableViewCellStyle::Value2: {
            // A fixed 67-point column holds the right-aligned text, then a 6-point gap, and the
            // detail takes the rest.
            double col = std::min(67.0, tw);
            textLabel_->setFrame(Rect(x, 0, col, h));
            detailTextLabel_->setFrame(Rect(x + col + 6, 0, std::max(0.0, tw - col - 6), h));
            break;
        }
    }
}

}  // namespace tdl
