/*
 * Builds the settings table from a settings schema and keeps it in step with the user defaults. A
 * SettingsReader, parsed lazily from the schema named by file(), supplies the sections and row
 * specifiers. cellForRowAtIndexPath fills one of four cell kinds from the stored value or the
 * schema default. The control handlers write back to the user defaults and post kAppSettingChanged
 * with the key; text fields post only when editing ends. Multi-value and child-pane rows push
 * screens kept in viewList_, the child pane being another instance of this class with its own
 * file. Keyboard notifications shrink the table while a field is edited, and once the keyboard
 * hides a short timer scrolls back to the row that was topmost when editing began.
 */
#include "app/SBKAppSettingsViewController.h"

#include <algorithm>
#include <string_view>

#include "app/AppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/NavigationTitleLabel.h"
#include "platform/ui/SettingsChoiceListViewController.h"
#include "platform/ui/SettingsSliderCell.h"
#include "platform/ui/SettingsTextFieldCell.h"
#include "platform/ui/SettingsToggleCell.h"
#include "platform/ui/Window.h"

namespace tdl {

// Listeners subscribe to one name and hear changes from this screen and from the choice list
// alike; the build fails if the two constants ever differ.
static_assert(std::string_view(kAppSettingChanged) == kSettingChangedNotificationName,
              "the choice list and the settings screen post the same notification");

namespace {

// Both the label and its footer view are this wide; only their heights are measured (see
// makeCreditsFooter).
constexpr double kFooterWidth = 285;

// The value in effect for a row: the stored one, else the schema's default.
std::optional<PlistValue> currentValue(const SettingsSpecifier& specifier) {
    // A stored value of any kind wins. A stored value the row cannot read therefore still hides
    // the schema default rather than falling back to it.
    if (auto stored = UserDefaults::standard().objectForKey(specifier.key())) return stored;
    return specifier.defaultValue();
}

// Gives an empty string both when there is no value and when the value has no text form.
std::string valueText(const std::optional<PlistValue>& value) {
    if (!value) return "";
    return value->toText().value_or("");
}

}  // namespace

// Slot 0 is named for the choice list and slot 1 for this class; the controllers themselves are
// built only when a row first needs them in didSelectRowAtIndexPath.
SBKAppSettingsViewController::SBKAppSettingsViewController(std::string nibName)
    : nibName_(std::move(nibName)) {
    viewList_[0].viewName = SettingsChoiceListViewController::kViewName;
    viewList_[1].viewName = kViewName;
    // The back button of the screens pushed above this one.
    navigationItem().setBackBarButtonItem(
        BarButtonItem::withTitle("Back", BarButtonItemStyle::Done, [this](BarButtonItem&) { goBack(); }));
}

// The back item's action captures the raw this pointer, so it is cleared here. A pending scroll
// timer is invalidated for the same reason.
SBKAppSettingsViewController::~SBKAppSettingsViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (scrollTimer_) scrollTimer_->invalidate();
    if (auto back = navigationItem().backBarButtonItem()) back->setAction({});
}

// shared_from_this requires that the controller is already owned by a shared_ptr, so this must not
// be called from the constructor; there it would throw std::bad_weak_ptr.
std::shared_ptr<SBKAppSettingsViewController> SBKAppSettingsViewController::self() {
    return std::static_pointer_cast<SBKAppSettingsViewController>(shared_from_this());
}

const std::string& SBKAppSettingsViewController::file() const {
    // A function-local static, so the returned reference stays valid after the call.
    static const std::string root = kRootFile;
    return file_ ? *file_ : root;
}

void SBKAppSettingsViewController::setFile(std::string file) {
    file_ = std::move(file);
    // Dropping the reader makes the next settingsReader() call parse the new schema. The reused
    // child pane relies on this when it is pointed at another file.
    reader_.reset();
}

std::shared_ptr<SettingsReader> SBKAppSettingsViewController::settingsReader() {
    if (!reader_) reader_ = std::make_shared<SettingsReader>(file());
    return reader_;
}

std::shared_ptr<TableView> SBKAppSettingsViewController::tableView() {
    // Called for its side effect of building the view, so that loadView has created tableView_
    // before it is returned.
    view();
    return tableView_;
}

// ---------------------------------------------------------------------------
// View and appearance

void SBKAppSettingsViewController::loadView() {
    // The base class runs first so that view() exists to size and hold the table.
    ViewController::loadView();
    tableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    tableView_->setBackgroundColor(Color::groupTableViewBackground());
    // The data source and delegate are shared pointers to this controller, so loadView needs the
    // shared ownership that self() requires.
    tableView_->setDataSource(self());
    tableView_->setDelegate(self());
    view()->addSubview(tableView_);
}

std::shared_ptr<Label> SBKAppSettingsViewController::ensureTitleLabel() {
    return ensureNavigationTitleLabel(navigationItem(), kTitleLabelTag);
}

void SBKAppSettingsViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    // Reloading shows values changed while another screen was on top; resetting the frame undoes
    // any shrink left from keyboardWillShow.
    table->reloadData();
    table->setFrame(view()->bounds());

    // Every pane clears the navigation delegate, and only the root installs itself again below. A
    // child pane therefore never leaves itself as the delegate.
    navigationItem().setRightBarButtonItem(nullptr);
    auto nav = navigationController();
    if (nav) nav->setDelegate({});

    if (file() == kRootFile) {
        if (nav) nav->setDelegate(std::static_pointer_cast<NavigationControllerDelegate>(self()));
        auto tools = std::make_shared<Button>(Rect(0, 0, 32, 32), ButtonType::Custom);
        tools->setAccessibilityLabel("Tools");
        tools->setImage(Image::named("toolbar_light_tools.png"), ControlState::Normal);
        tools->setImage(Image::named("toolbar_light_tools_pressed.png"), ControlState::Highlighted);
        // The button's action holds only a weak pointer, so the button does not keep the pane
        // alive.
        std::weak_ptr<SBKAppSettingsViewController> weak = self();
        tools->addTarget(
            this,
            [weak] {
                if (auto s = weak.lock()) s->dismiss();
            },
            ControlEvent::TouchUpInside);
        navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(tools));
        // Child panes arrive with the title set in didSelectRowAtIndexPath; only an untitled root
        // falls back to this one.
        if (title().empty()) setTitle("Settings");
    }

    ViewController::viewWillAppear(animated);
    ensureTitleLabel();
}

void SBKAppSettingsViewController::viewDidAppear(bool animated) {
    // The text "Settings" is set again on every appearance, on child panes too, whatever title()
    // holds.
    tableView()->flashScrollIndicators();
    ViewController::viewDidAppear(animated);

    // A refresh runs this again without a disappearance: observe once.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, KeyboardWillShowNotification);
    center.removeObserver(this, KeyboardWillHideNotification);
    // Weak captures let the center's handlers outlive the pane without touching it.
    std::weak_ptr<SBKAppSettingsViewController> weak = self();
    center.addObserver(this, KeyboardWillShowNotification, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillShow(n);
    });
    center.addObserver(this, KeyboardWillHideNotification, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillHide(n);
    });

    auto label = ensureTitleLabel();
    label->setText("Settings");
    label->sizeToFit();
}

void SBKAppSettingsViewController::viewWillDisappear(bool animated) {
    // Runs on every disappearance, including when a child pane or choice list is pushed over this
    // pane.
    if (delegate_) delegate_->settingsViewControllerDidEnd(*this);
    // Only the show observer goes here. The hide observer stays until viewDidDisappear, so the
    // hide notification caused by resigning the field on the next lines can still reach
    // keyboardWillHide, which acts only while this pane tops the stack.
    NotificationCenter::defaultCenter().removeObserver(this, KeyboardWillShowNotification);
    resignCurrentFirstResponder();
    ViewController::viewWillDisappear(animated);
}

void SBKAppSettingsViewController::viewDidDisappear(bool animated) {
    NotificationCenter::defaultCenter().removeObserver(this, KeyboardWillHideNotification);
    ViewController::viewDidDisappear(animated);
}

bool SBKAppSettingsViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    // Any portrait orientation, upside down included, matching the mask below.
    return isPortrait(o);
}

unsigned SBKAppSettingsViewController::supportedInterfaceOrientations() const {
    return InterfaceOrientationMask::Portrait | InterfaceOrientationMask::PortraitUpsideDown;
}

void SBKAppSettingsViewController::reloadRowForKey(const std::string& key) {
    // A screen not built yet reads the stored value when it is.
    if (!isViewLoaded()) return;
    // A linear scan over every row. Every row whose key matches is reloaded, duplicates included;
    // rows without a specifier are skipped.
    auto reader = settingsReader();
    for (int section = 0; section < reader->numberOfSections(); ++section)
        for (int row = 0; row < reader->numberOfRowsForSection(section); ++row)
            if (auto specifier = reader->specifierForIndexPath(IndexPath{section, row});
                specifier && specifier->key() == key)
                tableView_->reloadRowsAtIndexPaths({IndexPath{section, row}}, TableViewRowAnimation::None);
}

// ---------------------------------------------------------------------------
// Navigation

void SBKAppSettingsViewController::goBack() {
    // The reload happens before the pop, so this pane already shows current values when it is
    // uncovered.
    tableView()->reloadData();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void SBKAppSettingsViewController::resignCurrentFirstResponder() {
    // Does nothing when no field is being edited, when the field is gone, or when the field
    // refuses to resign.
    if (auto field = currentFirstResponder_.lock())
        if (field->canResignFirstResponder()) field->resignFirstResponder();
}

void SBKAppSettingsViewController::dismiss() {
    // The text field resigns first, so it ends editing and its change is posted before the
    // delegate hears of the end. The navigation delegate is then cleared so the drawer change
    // cannot lead back into dismiss through navigationControllerWillShowViewController.
    resignCurrentFirstResponder();
    if (auto nav = navigationController()) nav->setDelegate({});
    if (delegate_) delegate_->settingsViewControllerDidEnd(*this);
    if (auto drawer = DrawerController::containing(*this)) drawer->toggleLeft(true);
}

void SBKAppSettingsViewController::navigationControllerWillShowViewController(NavigationController&,
                                                                              ViewController& vc, bool) {
    // Showing a settings pane or a choice list keeps the user inside the settings. Any other
    // screen means the stack is being left, so the settings end. For example, pushing a child pane
    // returns here, while popping to a non-settings screen calls dismiss.
    if (dynamic_cast<SBKAppSettingsViewController*>(&vc) ||
        dynamic_cast<SettingsChoiceListViewController*>(&vc))
        return;
    dismiss();
}

bool SBKAppSettingsViewController::isTopOfStack() const {
    auto nav = navigationController();
    // Keeps the keyboard handlers of a covered pane from resizing or scrolling its hidden table.
    return nav && nav->topViewController().get() == this;
}

// ---------------------------------------------------------------------------
// Table contents

int SBKAppSettingsViewController::numberOfSectionsInTableView(TableView&) {
    return settingsReader()->numberOfSections();
}

int SBKAppSettingsViewController::numberOfRowsInSection(TableView&, int section) {
    return settingsReader()->numberOfRowsForSection(section);
}

std::optional<std::string> SBKAppSettingsViewController::titleForHeaderInSection(TableView&, int section) {
    std::string title = settingsReader()->titleForSection(section);
    // An empty schema title gives a section with no header.
    if (title.empty()) return std::nullopt;
    return title;
}

std::shared_ptr<TableViewCell> SBKAppSettingsViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& indexPath) {
    auto specifier = settingsReader()->specifierForIndexPath(indexPath);
    // A row without a specifier gets no cell.
    if (!specifier) return nullptr;
    const std::string type = specifier->type();
    const std::string key = specifier->key();
    std::weak_ptr<SBKAppSettingsViewController> weak = self();
    // The reuse identifier is the specifier type, so a reused cell normally has the right class.
    // The dynamic casts below return null when it does not, and a fresh cell is made instead.
    auto reused = table.dequeueReusableCell(type);

    if (type == kPSToggleSwitchSpecifier) {
        auto cell = std::dynamic_pointer_cast<SettingsToggleCell>(reused);
        if (!cell) {
            cell = std::make_shared<SettingsToggleCell>(type);
            // Registered once per cell: the handler reads the key the switch carries now.
            cell->toggle()->addTarget(
                this,
                [weak](Control& sender) {
                    if (auto s = weak.lock()) s->toggledValue(static_cast<SettingsSwitch&>(sender));
                },
                ControlEvent::ValueChanged);
        }
        cell->label()->setText(specifier->title());
        // The switch is announced by its row's title.
        cell->toggle()->setAccessibilityLabel(specifier->title());
        // The schema default holds unless something is stored. A stored value equal to the
        // schema's true value turns the switch on, and one equal to its false value turns it off,
        // even where toBool would read that value otherwise. Any other stored value goes through
        // toBool, and off when it has no boolean form.
        bool on = specifier->defaultBoolValue();
        if (auto stored = UserDefaults::standard().objectForKey(key)) {
            auto trueValue = specifier->trueValue();
            auto falseValue = specifier->falseValue();
            if (trueValue && settingsValuesEqual(*stored, *trueValue))
                on = true;
            else if (falseValue && settingsValuesEqual(*stored, *falseValue))
                on = false;
            else
                on = stored->toBool().value_or(false);
        }
        // Set on every configuration because a reused cell may have served another row;
        // toggledValue reads the key from the switch.
        cell->toggle()->setKey(key);
        cell->toggle()->setOn(on);
        return cell;
    }

    if (type == kPSTextFieldSpecifier) {
        auto cell = std::dynamic_pointer_cast<SettingsTextFieldCell>(reused);
        if (!cell) {
            cell = std::make_shared<SettingsTextFieldCell>(type);
            cell->textField()->setTextAlignment(TextAlignment::Left);
            cell->textField()->setReturnKeyType(ReturnKeyType::Done);
            cell->setAccessoryType(TableViewCellAccessoryType::None);
            cell->textField()->addTarget(
                this,
                [weak](Control& sender) {
                    if (auto s = weak.lock()) s->textChanged(static_cast<SettingsTextField&>(sender));
                },
                ControlEvent::EditingChanged);
        }
        cell->label()->setText(specifier->title());
        auto& field = cell->textField();
        std::optional<std::string> stored = UserDefaults::standard().stringForKey(key);
        // Only a stored string counts here; without one, the field shows the schema's default
        // string.
        field->setText(stored ? *stored : specifier->defaultStringValue());
        field->setKey(key);
        field->setAccessibilityLabel(specifier->title());
        // Makes this pane the field's delegate, so it sees editing begin and end and can track the
        // current first responder.
        field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self()));
        field->setSecureTextEntry(specifier->isSecure());
        field->setKeyboardType(specifier->keyboardType());
        field->setAutocapitalizationType(specifier->autocapitalizationType());
        field->setAutocorrectionType(specifier->autocorrectionType());
        cell->setNeedsLayout();
        return cell;
    }

    if (type == kPSSliderSpecifier) {
        auto cell = std::dynamic_pointer_cast<SettingsSliderCell>(reused);
        if (!cell) {
            cell = std::make_shared<SettingsSliderCell>(type);
            cell->slider()->addTarget(
                this,
                [weak](Control& sender) {
                    if (auto s = weak.lock()) s->sliderChangedValue(static_cast<SettingsSlider&>(sender));
                },
                ControlEvent::ValueChanged);
        }
        auto reader = settingsReader();
        std::string minName = specifier->minimumValueImage(), maxName = specifier->maximumValueImage();
        // An empty image name gives no image; other names are resolved to paths through the
        // reader.
        cell->setMinimumValueImage(minName.empty() ? nullptr
                                                   : Image::fromFile(reader->pathForImageNamed(minName)));
        cell->setMaximumValueImage(maxName.empty() ? nullptr
                                                   : Image::fromFile(reader->pathForImageNamed(maxName)));
        auto& slider = cell->slider();
        slider->setKey(key);
        slider->setAccessibilityLabel(specifier->title());
        slider->setMinimumValue(specifier->minimumValue());
        slider->setMaximumValue(specifier->maximumValue());
        auto value = currentValue(*specifier);
        // A missing value or one with no numeric form places the thumb at 0.
        slider->setValue(value ? static_cast<float>(value->toReal().value_or(0)) : 0.0f);
        return cell;
    }

    // These types use the Value1 style, whose detail label shows the value. Other types get the
    // Default style, which may have no detail label, hence the null checks on detail below.
    const bool titleValueLike = type == kPSMultiValueSpecifier || type == kPSTitleValueSpecifier ||
                                type == kPSChildPaneSpecifier || type == kSBKOpenURLSpecifier;
    auto cell = reused;
    if (!cell)
        cell = std::make_shared<TableViewCell>(
            titleValueLike ? TableViewCellStyle::Value1 : TableViewCellStyle::Default, type);
    cell->textLabel()->setText(specifier->title());
    const auto& detail = cell->detailTextLabel();
    // Clears text a reused cell may still carry from an earlier row.
    if (detail) detail->setText("");

    if (type == kPSMultiValueSpecifier) {
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        if (auto value = currentValue(*specifier); value && detail)
            detail->setText(specifier->titleForCurrentValue(*value).value_or(""));
    } else if (type == kPSTitleValueSpecifier) {
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        // Title-value rows only display; willSelectRowAtIndexPath also refuses them.
        cell->setUserInteractionEnabled(false);
        auto value = currentValue(*specifier);
        if (detail) {
            // When the schema lists Values or Titles, the value is shown through
            // titleForCurrentValue; otherwise its plain text is shown.
            const bool listed = specifier->field("Values").array() || specifier->field("Titles").array();
            if (listed)
                detail->setText(value ? specifier->titleForCurrentValue(*value).value_or("") : "");
            else
                detail->setText(valueText(value));
        }
    } else if (type == kPSChildPaneSpecifier) {
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    } else if (type == kSBKOpenURLSpecifier) {
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        // The detail shows the default string, while the URL that is opened comes from file() in
        // didSelectRowAtIndexPath.
        if (detail) detail->setText(specifier->defaultStringValue());
    }
    return cell;
}

std::optional<IndexPath> SBKAppSettingsViewController::willSelectRowAtIndexPath(TableView&,
                                                                                const IndexPath& indexPath) {
    auto specifier = settingsReader()->specifierForIndexPath(indexPath);
    if (!specifier) return std::nullopt;
    // Toggle rows work through their switch; title-value rows only show.
    const std::string type = specifier->type();
    // Returning nullopt stops the row from being selected at all.
    if (type == kPSToggleSwitchSpecifier || type == kPSTitleValueSpecifier) return std::nullopt;
    return indexPath;
}

void SBKAppSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto specifier = settingsReader()->specifierForIndexPath(indexPath);
    if (!specifier) return;
    const std::string type = specifier->type();

    if (type == kPSMultiValueSpecifier) {
        // The choice list is built once and reused for every multi-value row. It gets the
        // specifier and the reader each time it is pushed.
        auto& slot = viewList_[0];
        if (!slot.viewController) slot.viewController = std::make_shared<SettingsChoiceListViewController>();
        auto list = std::static_pointer_cast<SettingsChoiceListViewController>(slot.viewController);
        // Records which row opened the pushed screen; the getter exposes it.
        currentIndexPath_ = indexPath;
        list->setCurrentSpecifier(specifier);
        list->setSettingsReader(settingsReader());
        if (auto nav = navigationController()) nav->pushViewController(list, true);
        return;
    }
    if (type == kPSTextFieldSpecifier) {
        if (auto cell =
                std::dynamic_pointer_cast<SettingsTextFieldCell>(table.cellForRowAtIndexPath(indexPath)))
            cell->textField()->becomeFirstResponder();
        return;
    }
    if (type == kPSChildPaneSpecifier) {
        auto& slot = viewList_[1];
        // One child screen serves every child pane.
        if (!slot.viewController)
            slot.viewController = std::make_shared<SBKAppSettingsViewController>(kViewName);
        auto child = std::static_pointer_cast<SBKAppSettingsViewController>(slot.viewController);
        currentIndexPath_ = indexPath;
        // setFile drops the child's reader, so the reused child parses this row's schema. Child
        // panes never show the credits footer.
        child->setFile(specifier->file());
        child->setTitle(specifier->title());
        child->setShowCreditsFooter(false);
        if (auto nav = navigationController()) nav->pushViewController(child, true);
        return;
    }
    if (type == kSBKOpenURLSpecifier) {
        // The open-URL row deselects with animation and hands the row's file() string to the
        // application to open.
        table.deselectRowAtIndexPath(indexPath, true);
        Application::shared().openURL(specifier->file());
        return;
    }
    // Any other row simply deselects without animation.
    table.deselectRowAtIndexPath(indexPath, false);
}

// ---------------------------------------------------------------------------
// Credits footer

bool SBKAppSettingsViewController::isLastSection(int section) {
    // With zero sections the right side is -1, which matches no section, so no footer appears.
    return section == settingsReader()->numberOfSections() - 1;
}

// Built fresh on each call, so the view footer and the height query measure the same layout.
std::shared_ptr<View> SBKAppSettingsViewController::makeCreditsFooter() const {
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setOpaque(false);
    label->setFont(Font::systemFont(14));
    label->setTextAlignment(TextAlignment::Right);
    label->setTextColor(Color::rgb255(77, 87, 107));
    label->setShadowColor(Color::white());
    label->setShadowOffset({0, 1});
    label->setBackgroundColor(Color::clear());
    label->setText(kCreditsText);
    // The height is what the text needs at the fixed width. The footer adds 17: the label's
    // 8-point top offset plus 9 below. For example, a label 34 tall gives a footer 51 tall.
    double height = label->sizeThatFits({kFooterWidth, 0}).height;
    label->setFrame(Rect(16, 8, kFooterWidth, height));
    auto footer = std::make_shared<View>(Rect(0, 0, kFooterWidth, height + 17));
    footer->setBackgroundColor(Color::clear());
    footer->addSubview(label);
    return footer;
}

std::shared_ptr<View> SBKAppSettingsViewController::viewForFooterInSection(TableView&, int section) {
    if (!showCreditsFooter_ || !isLastSection(section)) return nullptr;
    return makeCreditsFooter();
}

std::optional<double> SBKAppSettingsViewController::heightForFooterInSection(TableView&, int section) {
    if (!showCreditsFooter_ || !isLastSection(section)) return std::nullopt;
    // Builds a throwaway footer only to measure it, so the reported height matches
    // viewForFooterInSection.
    return makeCreditsFooter()->frameHeight();
}

// ---------------------------------------------------------------------------
// Values

void SBKAppSettingsViewController::postChange(const std::string& key) {
    // The notification carries the changed key and this pane as its sender.
    NotificationCenter::defaultCenter().post(kAppSettingChanged, key, this);
}

void SBKAppSettingsViewController::toggledValue(SettingsSwitch& sender) {
    const std::string key = sender.key();
    auto specifier = settingsReader()->specifierForKey(key);
    // Stores the schema's true or false value when the row defines one, else a plain boolean. For
    // example, switching on a row with no true value stores true.
    std::optional<PlistValue> stored = sender.isOn() ? (specifier ? specifier->trueValue() : std::nullopt)
                                                     : (specifier ? specifier->falseValue() : std::nullopt);
    UserDefaults::standard().setObject(key, stored ? *stored : PlistValue(sender.isOn()));
    postChange(key);
}

void SBKAppSettingsViewController::sliderChangedValue(SettingsSlider& sender) {
    // Stores the slider value as a double and announces it at once, on each value change.
    UserDefaults::standard().setObject(sender.key(), PlistValue(static_cast<double>(sender.value())));
    postChange(sender.key());
}

void SBKAppSettingsViewController::textChanged(SettingsTextField& sender) {
    // Stores every keystroke but posts nothing; the change is announced once, in
    // textFieldDidEndEditing.
    UserDefaults::standard().setString(sender.key(), sender.text());
}

// ---------------------------------------------------------------------------
// Text fields and keyboard

bool SBKAppSettingsViewController::textFieldShouldBeginEditing(TextField& field) {
    field.setTextAlignment(TextAlignment::Left);
    // Kept weak so that a field removed with its cell is not held alive.
    currentFirstResponder_ = std::dynamic_pointer_cast<TextField>(field.weak_from_this().lock());
    return true;
}

void SBKAppSettingsViewController::textFieldDidBeginEditing(TextField& field) {
    std::vector<IndexPath> visible = tableView()->indexPathsForVisibleRows();
    if (!visible.empty()) {
        // Remembers the first visible row so that scrollToOldPosition can restore it after the
        // keyboard hides.
        topmostRow_ = visible.front();
        return;
    }
    topmostRow_ = IndexPath{0, 0};
    // With no visible rows, there is no position to restore, so editing is abandoned.
    field.resignFirstResponder();
}

void SBKAppSettingsViewController::textFieldDidEndEditing(TextField& field) {
    currentFirstResponder_.reset();
    // Only settings fields carry a key, so other text fields end editing without posting a change.
    if (auto* settingsField = dynamic_cast<SettingsTextField*>(&field)) postChange(settingsField->key());
}

bool SBKAppSettingsViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

void SBKAppSettingsViewController::keyboardWillShow(const Notification& notification) {
    if (!isTopOfStack()) return;
    // Reads the keyboard bounds and falls back to its end frame; without either, the table keeps
    // its height.
    std::optional<Rect> keyboard = keyboardRect(notification.userInfo, KeyboardBoundsUserInfoKey);
    if (!keyboard) keyboard = keyboardRect(notification.userInfo, KeyboardFrameEndUserInfoKey);
    Window* window = Application::shared().keyWindow();
    auto table = tableView();
    if (keyboard && window) {
        Rect tableInWindow = table->convertRectToView(table->bounds(), nullptr);
        // The overlap is the keyboard height minus the gap between the table's bottom and the
        // window's bottom. For example, in a window 480 tall with the table ending at 400 and a
        // keyboard 216 tall, the overlap is 216 − 80 = 136 and the table shrinks by 136.
        double overlap = keyboard->size.height - (window->bounds().maxY() - tableInWindow.maxY());
        // A table that ends above the keyboard keeps its height.
        if (overlap > 0) {
            View::beginAnimations("keyboardWillShow");
            View::setAnimationDuration(
                notification.userInfo[KeyboardAnimationDurationUserInfoKey].toReal().value_or(0.25));
            View::setAnimationCurve(static_cast<AnimationCurve>(
                notification.userInfo[KeyboardAnimationCurveUserInfoKey].toInteger().value_or(0) & 3));
            // The height is clamped at zero, so a keyboard taller than the table cannot make it
            // negative.
            table->setFrameHeight(std::max(0.0, table->frameHeight() - overlap));
            View::commitAnimations();
        }
    }
    // A pending scroll back from an earlier hide is cancelled, so it cannot move the table away
    // from the field now being edited.
    if (scrollTimer_) {
        scrollTimer_->invalidate();
        scrollTimer_.reset();
    }
    auto field = currentFirstResponder_.lock();
    // Walks up from the field to its cell and scrolls that row to the middle. Nothing scrolls when
    // no field is recorded or the field is in no cell.
    for (View* v = field ? field->superviewPointer() : nullptr; v; v = v->superviewPointer()) {
        if (auto* cell = dynamic_cast<TableViewCell*>(v)) {
            if (auto path = table->indexPathForCell(*cell))
                table->scrollToRowAtIndexPath(*path, TableViewScrollPosition::Middle, true);
            break;
        }
    }
}

void SBKAppSettingsViewController::keyboardWillHide(const Notification& notification) {
    if (!isTopOfStack()) return;
    View::beginAnimations("keyboardWillHide");
    View::setAnimationDuration(
        notification.userInfo[KeyboardAnimationDurationUserInfoKey].toReal().value_or(0.25));
    View::setAnimationCurve(static_cast<AnimationCurve>(
        notification.userInfo[KeyboardAnimationCurveUserInfoKey].toInteger().value_or(0) & 3));
    // The table regains the pane's full bounds, undoing the shrink made in keyboardWillShow.
    tableView()->setFrame(view()->bounds());
    View::commitAnimations();
    if (scrollTimer_) scrollTimer_->invalidate();
    std::weak_ptr<SBKAppSettingsViewController> weak = self();
    // Replaces any pending timer. The scroll waits 0.1 seconds, and a new keyboardWillShow in that
    // time cancels it.
    scrollTimer_ = performAfter(0.1, [weak] {
        if (auto s = weak.lock()) s->scrollToOldPosition();
    });
}

void SBKAppSettingsViewController::scrollToOldPosition() {
    // Forgets the timer first, since it has just fired.
    scrollTimer_.reset();
    if (!topmostRow_) return;
    auto table = tableView();
    // The table may have fewer sections or rows than when editing began; a remembered row that no
    // longer exists is not scrolled to.
    if (topmostRow_->section >= table->numberOfSections() ||
        topmostRow_->row >= table->numberOfRowsInSection(topmostRow_->section))
        return;
    table->scrollToRowAtIndexPath(*topmostRow_, TableViewScrollPosition::Top, true);
}

}  // namespace tdl
