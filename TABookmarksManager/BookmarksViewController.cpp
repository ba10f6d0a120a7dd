/*
 * Drives the favourites table from the store that TABookmarksManager::sharedInstance returns. Row
 * counts come from its dictionary and rows from bookamarksArray, which lists the same entries in
 * address order, so row N is the Nth favourite by address. Choosing a row hands its address to the
 * openSite hook and dismisses the screen, and deleting a row erases that address from the
 * dictionary. The tap-outside dismissal is live only between viewDidAppear and viewWillDisappear.
 */
#include "TABookmarksManager/BookmarksViewController.h"

#include "TABookmarksManager/TABookmarksManager.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/NavigationTitleLabel.h"
#include "platform/ui/TableViewCell.h"
#include "platform/web/WebView.h"

namespace tdl {

// A function-local static, so the holder is built on first use.
Singleton<BookmarksViewController>& BookmarksViewController::holder() {
    static Singleton<BookmarksViewController> s;
    return s;
}

std::shared_ptr<BookmarksViewController> BookmarksViewController::sharedInstance() {
    return holder().get();
}

void BookmarksViewController::resetSharedInstance() {
    holder().reset();
}

// Empty until the program assigns it; didSelectRowAtIndexPath tests it before calling, so with no
// hook a chosen row only closes the screen.
std::function<void(const std::string& address)>& BookmarksViewController::openSite() {
    static std::function<void(const std::string& address)> hook;
    return hook;
}

BookmarksViewController::BookmarksViewController() : TableViewController(TableViewStyle::Plain) {
    auto done = std::make_shared<Button>(Rect(0, 7.5, 40, 31), ButtonType::Custom);
    done->setTitle("Done");
    done->setTitleColor(Color::gray());
    done->titleLabel()->setFont(Font::boldSystemFont(14));
    done->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin |
                              Autoresizing::FlexibleBottomMargin);
    done->setTag(kDoneButtonTag);
    done->addTarget(
        this,
        [this] {
            // Holds a shared reference so the screen stays alive while it dismisses itself, even
            // if that drops its last other owner.
            auto keep = shared_from_this();
            dismissModalViewControllerAnimated();
        },
        ControlEvent::TouchUpInside);
    navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(done));
}

std::optional<std::string> BookmarksViewController::iconAddress(const FavouriteSite& site) {
    if (site.img) return *site.img;
    auto url = URL::parse(site.url);
    if (!url || url->host().empty()) return std::nullopt;
    return ensureHasHTTPPrefix(url->host()) + "/favicon.ico";
}

void BookmarksViewController::reloadTable() {
    // With no loaded view there is nothing to refresh; the table asks for its rows anew once the
    // view loads.
    if (isViewLoaded()) tableView()->reloadData();
}

void BookmarksViewController::dismissModalViewControllerAnimated() {
    dismissViewControllerAnimated(true);
}

ModalPresentationStyle BookmarksViewController::modalPresentationStyle() const {
    return Device::current().isTablet() ? ModalPresentationStyle::FormSheet
                                        : ModalPresentationStyle::CurrentContext;
}

bool BookmarksViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    return o == InterfaceOrientation::Portrait;
}

void BookmarksViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    tableView()->setScrollsToTop(false);
}

void BookmarksViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    ensureNavigationTitleLabel(navigationItem(), kTitleTag)->setText("Favorites");
}

void BookmarksViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // Attached on every appearance and detached in viewWillDisappear, so the tap-outside
    // recogniser works only while the screen is on show.
    tapOutside_.attach(*this);
}

void BookmarksViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    tapOutside_.detach();
}

// ---------------------------------------------------------------------------
// Table

std::optional<std::string> BookmarksViewController::titleForHeaderInSection(TableView&, int section) {
    if (section == 0) return std::string("Favorite Sites");
    return std::nullopt;
}

// Counts the dictionary, while cellForRowAtIndexPath indexes bookamarksArray; both hold the same
// entries.
int BookmarksViewController::numberOfRowsInSection(TableView&, int section) {
    if (section != 0) return 0;
    return static_cast<int>(TABookmarksManager::sharedInstance().bookamarksDictionary().size());
}

std::shared_ptr<TableViewCell> BookmarksViewController::cellForRowAtIndexPath(TableView& table,
                                                                              const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "Cell");
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    }
    // A fresh copy for each cell; if the store has shrunk below this row, the bounds check returns
    // the new or reused cell unchanged.
    auto sites = TABookmarksManager::sharedInstance().bookamarksArray();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(sites.size())) return cell;
    const FavouriteSite& site = sites[indexPath.row];
    cell->textLabel()->setText(site.name);
    cell->detailTextLabel()->setText(site.url);
    auto placeholder = Image::named("Placeholder.png");
    // Either way the image view ends with an image: without an icon address, any load the image
    // view still has from an earlier use is cancelled before the placeholder is set.
    if (auto icon = iconAddress(site)) {
        ImageLoader::loadImage(*cell->imageView(), *icon, placeholder);
    } else {
        ImageLoader::cancel(*cell->imageView());
        cell->imageView()->setImage(placeholder);
    }
    return cell;
}

void BookmarksViewController::commitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                                                 const IndexPath& indexPath) {
    // Only deletion is handled. The address is copied before the row goes, and the entry is erased
    // between beginUpdates and endUpdates, so the count seen at endUpdates is one lower.
    if (style != TableViewCellEditingStyle::Delete) return;
    auto& store = TABookmarksManager::sharedInstance();
    auto sites = store.bookamarksArray();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(sites.size())) return;
    table.beginUpdates();
    const std::string url = sites[indexPath.row].url;
    table.deleteRowsAtIndexPaths({indexPath}, TableViewRowAnimation::Automatic);
    store.bookamarksDictionary().erase(url);
    table.endUpdates();
}

void BookmarksViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The reference keeps the screen alive across its own dismissal; an out-of-range row leaves
    // the screen open.
    auto keep = shared_from_this();
    table.deselectRowAtIndexPath(indexPath, true);
    auto sites = TABookmarksManager::sharedInstance().bookamarksArray();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(sites.size())) return;
    if (auto& open = openSite()) open(sites[indexPath.row].url);
    dismissViewControllerAnimated(true);
}

}  // namespace tdl
