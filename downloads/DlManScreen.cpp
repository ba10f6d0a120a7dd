// The Downloads screen: the transfers above the entries of the folder shown,
// deleting, retrying, the details button, editing and dismissal.
#include <cstdio>

#include "downloads/DlMan.h"
#include "downloads/FileViewController.h"
#include "downloads/TATableViewCell.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "platform/media/TagFile.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/NavigationTitleLabel.h"

namespace tdl {

namespace {

// Tag set on every button barTextButton builds: the Edit button and, on phones, the Done button.
constexpr int kBarButtonTag = 3333;
constexpr int kTitleTag = 77777;

// Matches the model name lowercased, e.g. "iPad Pro" gives "ipad pro", which contains "ipad";
// setUpScreen uses this to choose the tools icon, while modalPresentationStyle uses
// Device::isTablet instead.
bool isPadModel() {
    return asciiLower(Device::current().model()).find("ipad") != std::string::npos;
}

std::shared_ptr<Button> barTextButton(const char* title) {
    // A 40 × 31 frame set 7.5 down; the flexible left, top and bottom margins let the button keep
    // its size and stay with the right edge as the bar changes size.
    auto button = std::make_shared<Button>(Rect{0, 7.5, 40, 31});
    button->setTitle(std::string(title));
    button->setTitleColor(Color::gray());
    button->titleLabel()->setFont(Font::boldSystemFont(14));
    button->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin |
                                Autoresizing::FlexibleBottomMargin);
    button->setTag(kBarButtonTag);
    return button;
}

// The kind a row's picture and reader go by: .3gp and .m4v count as mp4, .m4a as mp3.
std::string kindOf(const std::string& name) {
    // Lowercased before mapping, so "Clip.M4V" gives "m4v" and then "mp4"; a name with no
    // extension gives "", which leaves the row with no icon.
    std::string kind = asciiLower(FileManager::pathExtension(name));
    kind = replaceAll(kind, "3gp", "mp4");
    kind = replaceAll(kind, "m4v", "mp4");
    return replaceAll(kind, "m4a", "mp3");
}

}  // namespace

void DlMan::setUpScreen() {
    // Set first and then replaced below by the custom Edit button, so the right item that remains
    // is the text button toggleTableViewisEditing retitles.
    navigationItem().setRightBarButtonItem(editButtonItem());
    auto edit = barTextButton("Edit");
    edit->addTarget(
        this,
        [this] {
            // The handler captures only the raw pointer, so a strong reference keeps the manager
            // alive for as long as the action runs.
            auto keep = shared_from_this();
            toggleTableViewisEditing();
        },
        ControlEvent::TouchUpInside);
    navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(edit));

    std::shared_ptr<Button> left;
    // Tablets by model name get a 32 × 32 tools icon with a pressed image and an accessibility
    // label, since it shows no text; every other device gets the Done text button.
    if (isPadModel()) {
        left = std::make_shared<Button>(Rect{0, 0, 32, 32});
        left->setAccessibilityLabel("Tools");
        left->setImage(Image::named("toolbar_light_tools.png"));
        left->setImage(Image::named("toolbar_light_tools_pressed.png"), ControlState::Highlighted);
    } else {
        left = barTextButton("Done");
    }
    left->addTarget(
        this,
        [this] {
            // A strong reference is held across dismiss, as in the Edit action.
            auto keep = shared_from_this();
            dismiss();
        },
        ControlEvent::TouchUpInside);
    navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(left));
}

void DlMan::viewDidLoad() {
    TableViewController::viewDidLoad();
    view()->setBackgroundColor(Color::clear());
    tableView()->setBackgroundColor(Color::white());
    auto title = ensureNavigationTitleLabel(navigationItem(), kTitleTag);
    title->setText("Downloads");
    title->sizeToFit();
}

void DlMan::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Files arrive without the manager (Wi-Fi uploads, other programs):
    // every showing lists the folder as it is now.
    reloadMyData();
}

void DlMan::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // The tap-outside handler is attached only while the screen is on display and detached again
    // in viewWillDisappear, so attach and detach always come in pairs.
    tapOutside_.attach(*this);
}

void DlMan::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    tapOutside_.detach();
}

// Tablets show the screen as a form sheet; phones show it over the current context.
ModalPresentationStyle DlMan::modalPresentationStyle() const {
    return Device::current().isTablet() ? ModalPresentationStyle::FormSheet
                                        : ModalPresentationStyle::CurrentContext;
}

bool DlMan::shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const {
    return true;
}

// Section 0 holds the transfers and section 1 the folder; the header names only the last component
// of the folder shown, e.g. a saveTo_ ending in Music/Live gives "~/Live".
std::optional<std::string> DlMan::titleForHeaderInSection(TableView&, int section) {
    if (section == 0) return std::string("Transfers");
    if (section == 1) return "~/" + FileManager::lastPathComponent(saveTo_);
    return std::nullopt;
}

// The counts come straight from contentArray_ and allFiles_, so every change to either vector must
// come with a matching table update or reload, as the delete methods do between beginUpdates and
// endUpdates.
int DlMan::numberOfRowsInSection(TableView&, int section) {
    if (section == 0) return static_cast<int>(contentArray_.size());
    if (section == 1) return static_cast<int>(allFiles_.size());
    return 0;
}

std::shared_ptr<TableViewCell> DlMan::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Transfer cells get one identifier per position, e.g. section 0 row 2 gives "Cell0-2", so a
    // cell is reused only at the same row and its progress view stays with that row; folder rows
    // all share "Cell".
    std::string identifier = "Cell";
    if (indexPath.section == 0) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%i-%i", indexPath.section, indexPath.row);
        identifier += suffix;
    }
    auto cell = std::dynamic_pointer_cast<TATableViewCell>(table.dequeueReusableCell(identifier));
    if (!cell) {
        cell = std::make_shared<TATableViewCell>(TableViewCellStyle::Subtitle, identifier);
        cell->setIsDownload(false);
    }
    // A dequeued cell still holds the last row's labels, image and progress views. Each is
    // cleared, and every subview with a progress tag is removed, before this row fills the cell,
    // so a reused folder cell never shows a stale transfer bar.
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->textLabel()->setText("");
    cell->detailTextLabel()->setText("");
    cell->imageView()->setImage(nullptr);
    cell->setTitleLabel(nullptr);
    cell->setProgressLabel(nullptr);
    cell->setMyProgressView(nullptr);
    for (int tag : {JRColoredProgressView::kNameLabelTag, JRColoredProgressView::kProgressLabelTag,
                    JRColoredProgressView::kTag})
        while (auto old = cell->contentView()->viewWithTag(tag)) old->removeFromSuperview();

    if (indexPath.section == 0) {
        cell->setIsDownload(true);
        // A row past the end of contentArray_ leaves the cell blank instead of indexing out of
        // range.
        if (indexPath.row < static_cast<int>(contentArray_.size())) {
            const auto& progress = contentArray_[size_t(indexPath.row)].progress;
            cell->setTitleLabel(progress->nameLabel());
            cell->setProgressLabel(progress->pLab());
            cell->setMyProgressView(progress);
        }
    } else if (indexPath.row < static_cast<int>(allFiles_.size())) {
        cell->setIsDownload(false);
        const FolderRow& row = allFiles_[size_t(indexPath.row)];
        cell->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
        cell->setSelectionStyle(TableViewCellSelectionStyle::Blue);
        cell->textLabel()->setText(FileManager::displayName(row.file));
        cell->textLabel()->setFont(Font::systemFont(13.5));
        if (row.isDir) {
            cell->imageView()->setImage(Image::named("folder.png"));
        } else {
            if (row.size) {
                char size[64];
                // The size is shown in units of 1,048,576 bytes with two decimals: 5,242,880 bytes
                // gives "5.00 Mb". An entry with no known size shows no detail text.
                std::snprintf(size, sizeof size, "%.02f Mb", double(*row.size) / 1048576.0);
                cell->detailTextLabel()->setText(size);
            }
            const std::string kind = kindOf(row.file);
            std::shared_ptr<Image> image;
            // Tags are opened only for the mp4 and mp3 kinds: videos get a cached first frame,
            // audio gets the first attached picture, and a non-empty tag title replaces the file
            // name as the row's text.
            if (kind == "mp4" || kind == "mp3") {
                const std::string path = pathOf(row.file);
                TagFile tags(path);
                if (kind == "mp4") {
                    image = getThumbnailFromVideo(path);
                } else if (auto picture = tags.firstAttachedPicture()) {
                    image = Image::fromBytes(
                        std::string_view(reinterpret_cast<const char*>(picture->data()), picture->size()));
                }
                auto title = tags.title();
                if (title && !title->empty()) cell->textLabel()->setText(*title);
            }
            // With no picture, the kind names a bundled icon, e.g. kind "mp3" looks up "mp3.png";
            // an empty kind leaves the image unset.
            if (!image && !kind.empty()) image = Image::named(kind + ".png");
            cell->imageView()->setImage(image);
        }
    }
    // The same image width for every row: folders, files and transfers.
    cell->imageView()->setFrameWidth(40);
    return cell;
}

// The ".." row that leads up one level offers no Delete; every other row, transfers included,
// does.
TableViewCellEditingStyle DlMan::editingStyleForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.section == 1 && indexPath.row < static_cast<int>(allFiles_.size()) &&
        allFiles_[size_t(indexPath.row)].file == "..")
        return TableViewCellEditingStyle::None;
    return TableViewCellEditingStyle::Delete;
}

// Routes a swipe Delete by section: section 0 cancels and drops a transfer, section 1 removes a
// folder entry from disk.
void DlMan::commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete) return;
    if (indexPath.section == 0)
        deleteTransferAtRow(indexPath.row);
    else if (indexPath.section == 1)
        deleteFolderRow(indexPath.row);
}

void DlMan::deleteTransferAtRow(int row) {
    if (row < 0 || row >= static_cast<int>(contentArray_.size())) return;
    Selected_ = row;
    // Copied, not referenced, so the entry stays valid while contentArray_ is erased from below.
    TransferEntry entry = contentArray_[size_t(row)];
    // Cancelling reports the failure (and re-reads the folder) at once; do
    // it before the row leaves, so the table's update stays consistent.
    if (!entry.request->isFinished() && !entry.request->error()) entry.request->cancel();
    // A transfer that never finished also loses its held part, whether it was still running or had
    // failed.
    if (!entry.request->isFinished()) removeHeldPart(*entry.request);
    auto table = tableView();
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({IndexPath{0, row}}, TableViewRowAnimation::Automatic);
    // Erased by matching the request, not by the row index; if the request is no longer in the
    // array, nothing is erased.
    for (auto it = contentArray_.begin(); it != contentArray_.end(); ++it)
        if (it->request == entry.request) {
            contentArray_.erase(it);
            break;
        }
    table->endUpdates();
}

// The entry is removed from disk and from allFiles_ within one table update, so afterwards the row
// count the table asks for is one less, matching the deleted row. ".." is refused here too.
void DlMan::deleteFolderRow(int row) {
    if (row < 0 || row >= static_cast<int>(allFiles_.size())) return;
    const FolderRow entry = allFiles_[size_t(row)];
    if (entry.file == "..") return;
    auto table = tableView();
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({IndexPath{1, row}}, TableViewRowAnimation::Automatic);
    FileManager::remove(pathOf(entry.file));
    allFiles_.erase(allFiles_.begin() + row);
    table->endUpdates();
}

// Tapping a transfer retries it. Tapping a folder row records the row and then the name before
// fileRowTapped acts on it; selectedRow_ is set even for a row out of range, but the name is kept
// only for a valid one.
void DlMan::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.section == 0) {
        retryTransferAtRow(indexPath.row);
        return;
    }
    selectedRow_ = indexPath.row;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allFiles_.size())) return;
    selectedName_ = allFiles_[size_t(indexPath.row)].file;
    fileRowTapped(indexPath.row);
}

void DlMan::retryTransferAtRow(int row) {
    if (row < 0 || row >= static_cast<int>(contentArray_.size())) return;
    TransferEntry entry = contentArray_[size_t(row)];
    // Only a failed transfer is retried; tapping one that is running or finished does nothing.
    if (!entry.request->error()) return;
    // The address the transfer was created with: its held part belongs to it.
    const std::string address = entry.request->originalURL();
    // The name and the temporary path are read before the cancel and passed to the new download,
    // so it gets the same destination name and temporary file.
    const std::string name = FileManager::lastPathComponent(entry.request->downloadDestinationPath());
    const std::string temp = entry.request->temporaryFileDownloadPath();
    Selected_ = row;
    entry.request->cancel();
    auto table = tableView();
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({IndexPath{0, row}}, TableViewRowAnimation::Fade);
    contentArray_.erase(contentArray_.begin() + row);
    table->endUpdates();
    // Added only after the old row is gone, then the whole table is reloaded, so the new transfer
    // appears wherever addDownloadWithNSURL puts it.
    addDownloadWithNSURL(address, name, temp);
    reloadTable();
}

// Only folder rows have the details button; it pushes a grouped details screen for the entry's
// full path, if there is a navigation controller.
void DlMan::accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.section != 1 || indexPath.row < 0 || indexPath.row >= static_cast<int>(allFiles_.size()))
        return;
    auto details = std::make_shared<FileViewController>(TableViewStyle::Grouped,
                                                        pathOf(allFiles_[size_t(indexPath.row)].file));
    if (auto nav = navigationController()) nav->pushViewController(details, true);
}

// Flips editing with animation, then retitles the custom right button to match: "Done" while
// editing, "Edit" otherwise. A right item whose view is not a Button keeps its title.
void DlMan::toggleTableViewisEditing() {
    auto table = tableView();
    table->setEditing(!table->isEditing(), true);
    auto item = navigationItem().rightBarButtonItem();
    if (auto button = item ? std::dynamic_pointer_cast<Button>(item->customView()) : nullptr)
        button->setTitle(std::string(table->isEditing() ? "Done" : "Edit"));
}

// Leaving edit mode also hides the navigation toolbar.
void DlMan::setEditing(bool editing, bool animated) {
    TableViewController::setEditing(editing, animated);
    if (!editing)
        if (auto nav = navigationController()) nav->setToolbarHidden(true);
}

// If this screen or its navigation controller was presented, it is dismissed. Otherwise the drawer
// that holds it toggles its left side, and with no drawer nothing happens.
void DlMan::dismiss() {
    auto nav = navigationController();
    bool presented =
        presentingViewController() != nullptr || (nav && nav->presentingViewController() != nullptr);
    if (presented) {
        dismissViewControllerAnimated(true);
        return;
    }
    if (auto drawer = DrawerController::containing(*this)) drawer->toggleLeft(true);
}

// The full path of an entry in the folder shown: a saveTo_ of "/a/Downloads" and "x.mp3" give
// "/a/Downloads/x.mp3".
std::string DlMan::pathOf(const std::string& file) const {
    return FileManager::join(saveTo_, file);
}

}  // namespace tdl
