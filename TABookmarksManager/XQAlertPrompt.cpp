/*
 * Builds a text-entry alert whose fields sit in the rows of a non-scrolling table inside the alert
 * body. create() finishes the wiring that needs an owning pointer and starts orientation
 * notifications, which the destructor stops again. While they run, layoutSubviews places the alert
 * and its table, and each orientation change asks for a new layout. The destructor also
 * unregisters the observer and clears every delegate that create() set.
 */
#include "TABookmarksManager/XQAlertPrompt.h"

#include "platform/foundation/Device.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace tdl {

std::shared_ptr<XQAlertPrompt> XQAlertPrompt::create(std::string title,
                                                     std::weak_ptr<AlertViewDelegate> delegate,
                                                     std::string cancelButtonTitle,
                                                     std::string otherButtonTitle, int promptType) {
    auto prompt =
        std::make_shared<XQAlertPrompt>(std::move(title), std::move(delegate), std::move(cancelButtonTitle),
                                        std::move(otherButtonTitle), promptType);
    // The delegates are set here, not in the constructor, because a weak pointer to the prompt
    // exists only once make_shared has returned. The observer captures the same weak pointer, so
    // notifications never keep the prompt alive.
    std::weak_ptr<XQAlertPrompt> weak = prompt;
    prompt->plainTextField_->setDelegate(weak);
    if (prompt->secretTextField_) prompt->secretTextField_->setDelegate(weak);
    prompt->tableView_->setDataSource(weak);
    prompt->tableView_->setDelegate(weak);
    prompt->tableView_->setEditing(true);
    prompt->orientationToken_ = NotificationCenter::defaultCenter().addObserver(
        prompt.get(), DeviceOrientationDidChangeNotification, [weak](const Notification& n) {
            if (auto p = weak.lock()) p->orientationDidChange(n);
        });
    // Paired with the end call in the destructor; layoutSubviews does nothing unless these
    // notifications are being generated.
    Device::current().beginGeneratingDeviceOrientationNotifications();
    prompt->setNeedsLayout();
    return prompt;
}

XQAlertPrompt::XQAlertPrompt(std::string title, std::weak_ptr<AlertViewDelegate> delegate,
                             std::string cancelButtonTitle, std::string otherButtonTitle, int promptType)
    : AlertView(std::move(title), promptType == 0 ? "\n\n" : "\n\n\n", std::move(delegate),
                std::move(cancelButtonTitle), {std::move(otherButtonTitle)}),
      promptType_(promptType) {
    plainTextField_ = makeField("Set Title");
    if (promptType_ != 0) {
        secretTextField_ = makeField("Set URL");
        secretTextField_->setKeyboardType(KeyboardType::URL);
        secretTextField_->setAutocorrectionType(TextAutocorrectionType::No);
        secretTextField_->setAutocapitalizationType(TextAutocapitalizationType::None);
    }
    // The table's cell takes the field over when the cell is made.
    addSubview(plainTextField_);
    tableView_ = std::make_shared<TableView>(Rect(), TableViewStyle::Plain);
    tableView_->setScrollEnabled(false);
    tableView_->setOpaque(false);
    tableView_->setCornerRadius(3);
    tableView_->setRowHeight(kRowHeight);
    addSubview(tableView_);
}

XQAlertPrompt::~XQAlertPrompt() {
    // Unregisters with the token kept by create().
    NotificationCenter::defaultCenter().removeObserver(orientationToken_);
    Device::current().endGeneratingDeviceOrientationNotifications();
    plainTextField_->setDelegate({});
    if (secretTextField_) secretTextField_->setDelegate({});
    tableView_->setDataSource({});
    tableView_->setDelegate({});
}

std::shared_ptr<TextField> XQAlertPrompt::makeField(const char* placeholder) {
    auto field = std::make_shared<TextField>(Rect(5, 0, 255, 28));
    field->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setPlaceholder(placeholder);
    return field;
}

void XQAlertPrompt::layoutSubviews() {
    AlertView::layoutSubviews();
    if (!Device::current().isGeneratingDeviceOrientationNotifications()) return;
    // One row is 28 points high; two rows are 56.
    const double h = promptType_ != 0 ? 2 * kRowHeight : kRowHeight;
    InterfaceOrientation o = statusBarOrientation();
    const bool portrait =
        o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
    if (Device::current().isTablet()) {
        Window* w = window();
        const double W = w ? w->bounds().width() : 0;
        const double H = w ? w->bounds().height() : 0;
        // On a tablet the alert is centred across the window and placed vertically from the
        // window's height: a 768 x 1024 portrait window gives the centre (384, (1024 - 20 - 264) /
        // 2 + 12) = (384, 382). Without a window both sizes count as 0.
        setCenter({W / 2, (H - 20 - (portrait ? 264 : 352)) / 2 + 12});
        tableView_->setFrame(Rect(12, 51, 260, h));
    } else if (portrait) {
        // Phones use fixed centres, (160, 134) upright and (240, 81) on its side, and in landscape
        // the table sits 16 points higher.
        setCenter({160, 134});
        tableView_->setFrame(Rect(12, 51, 260, h));
    } else {
        setCenter({240, 81});
        tableView_->setFrame(Rect(12, 35, 260, h));
    }
}

void XQAlertPrompt::orientationDidChange(const Notification&) {
    setNeedsLayout();
}

int XQAlertPrompt::numberOfRowsInSection(TableView&, int section) {
    if (section != 0) return 0;
    return promptType_ != 0 ? 2 : 1;
}

std::shared_ptr<TableViewCell> XQAlertPrompt::cellForRowAtIndexPath(TableView& table,
                                                                    const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("XQAlertPromptCell");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "XQAlertPromptCell");
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        // A field is placed only when a cell is first made: row 1 of a two-field prompt takes the
        // address field, and every other row takes the title field. A reused cell keeps whatever
        // field it already holds.
        const bool second = promptType_ != 0 && indexPath.row == 1;
        cell->contentView()->addSubview(second ? secretTextField_ : plainTextField_);
    }
    return cell;
}

bool XQAlertPrompt::textFieldShouldReturn(TextField& field) {
    // Holds the prompt while dismissal runs. Return in the title field of a two-field prompt moves
    // focus to the address field; in every other case it answers as button index 1, the other
    // button.
    auto keep = weak_from_this().lock();
    if (&field == plainTextField_.get() && secretTextField_) {
        secretTextField_->becomeFirstResponder();
    } else {
        dismissWithClickedButtonIndex(1, true);
    }
    return true;
}

}  // namespace tdl
