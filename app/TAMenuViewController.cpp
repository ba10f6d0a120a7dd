/*
 * Implements the side-drawer menu as a plain table whose rows hold member-function pointers;
 * selecting a row runs its operation and only then deselects it. Each operation either makes a
 * screen the drawer's centre through popOrPushViewController, presents one over the centre through
 * presentModally, or loads a page and then shows the browser. Screens come from the shared
 * download manager, favourites, settings, browser and music player. The Downloads and favourites
 * screens can be replaced by providers held in function-local statics, which are process-wide and
 * survive resetSharedInstance.
 */
#include "app/TAMenuViewController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "TABookmarksManager/BookmarksViewController.h"
#include "app/AppDelegate.h"
#include "app/MenuCell.h"
#include "app/TANavigationController.h"
#include "audioplayer/KQAudioFile.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "browser/TAWebView.h"
#include "browser/siteView.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/services/BetaTesting.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Image.h"
#include "platform/web/WebView.h"

namespace tdl {

namespace {

// A function-local static is built on first use; an empty std::function here means no provider is
// set, and downloadsScreen then falls back to the download manager.
TAMenuViewController::ScreenProvider& downloadsProvider() {
    static TAMenuViewController::ScreenProvider provider;
    return provider;
}

TAMenuViewController::ScreenProvider& bookmarksProvider() {
    static TAMenuViewController::ScreenProvider provider;
    return provider;
}

// The model is lowered before the search, so "iPad" matches; an empty model or any other model
// counts as no tablet.
bool isTabletModel() {
    return asciiLower(Device::current().model()).find("ipad") != std::string::npos;
}

}  // namespace

// sharedInstance and resetSharedInstance both go through this one static, so a reset makes the
// next sharedInstance build a fresh menu.
Singleton<TAMenuViewController>& TAMenuViewController::holder() {
    static Singleton<TAMenuViewController> s;
    return s;
}

std::shared_ptr<TAMenuViewController> TAMenuViewController::sharedInstance() {
    return holder().get();
}

void TAMenuViewController::resetSharedInstance() {
    holder().reset();
}

void TAMenuViewController::setDownloadsScreenProvider(ScreenProvider provider) {
    downloadsProvider() = std::move(provider);
}

void TAMenuViewController::setBookmarksScreenProvider(ScreenProvider provider) {
    bookmarksProvider() = std::move(provider);
}

TAMenuViewController::TAMenuViewController() : TableViewController(TableViewStyle::Plain) {
    // The vector's order is the table's row order. cellForRowAtIndexPath and
    // didSelectRowAtIndexPath both index it by row, so moving an entry moves its label, image and
    // action together.
    menuItems_ = {
        {"Home", &TAMenuViewController::showBrowser, "Monitor.png"},
        {"Bookmarks", &TAMenuViewController::showBookmarks, "Star.png"},
        {"Downloads", &TAMenuViewController::showDownloads, "Cloud.png"},
        {"MP3 Player", &TAMenuViewController::showMusicPlayer, "Sound.png"},
        {"Settings", &TAMenuViewController::showSettings, "Configuration.png"},
        {"Help & Discussion", &TAMenuViewController::showDiscussion, "Discussion.png"},
    };
}

// ---------------------------------------------------------------------------
// Table

void TAMenuViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    table->setBackgroundColor(Color::rgb255(44, 47, 53));
    table->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth |
                               Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleHeight);
    // This runs only inside a drawer: at load, the table's width shrinks once by the drawer's left
    // ledge, and without a drawer the width is left as it is.
    if (auto d = drawer()) table->setFrameWidth(table->frameWidth() - d->leftLedge());
}

void TAMenuViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // The whole view's width is reset to the drawer's left view width on every appearance, not
    // only the first.
    if (auto d = drawer()) view()->setFrameWidth(d->leftViewWidth());
}

int TAMenuViewController::numberOfRowsInSection(TableView&, int) {
    return static_cast<int>(menuItems_.size());
}

std::shared_ptr<TableViewCell> TAMenuViewController::cellForRowAtIndexPath(TableView&,
                                                                           const IndexPath& indexPath) {
    // Six rows: every row gets its own cell.
    auto cell = std::make_shared<MenuCell>();
    // at() throws std::out_of_range for a row outside the vector, whereas didSelectRowAtIndexPath
    // quietly ignores such a row.
    const MenuItem& item = menuItems_.at(indexPath.row);
    cell->itemDescription()->setText(item.name);
    cell->imageView()->setImage(Image::named(item.image));
    return cell;
}

std::optional<double> TAMenuViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return MenuCell::kRowHeight;
}

void TAMenuViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Out-of-range rows and rows without an operation return before deselection, so they stay
    // selected. Otherwise the operation runs first and the animated deselection follows.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(menuItems_.size())) return;
    Operation sel = menuItems_[indexPath.row].sel;
    if (!sel) return;
    (this->*sel)();
    table.deselectRowAtIndexPath(indexPath, true);
}

// ---------------------------------------------------------------------------
// Moves

std::shared_ptr<DrawerController> TAMenuViewController::drawer() const {
    // This is null when the menu sits in no drawer, and every caller then skips its drawer work.
    return DrawerController::containing(*this);
}

void TAMenuViewController::closeDrawer() {
    if (auto d = drawer()) d->closeLeft(true);
}

void TAMenuViewController::popOrPushViewController(const std::shared_ptr<ViewController>& controller) {
    // A null controller returns at once and leaves the drawer open, unlike most other operations.
    if (!controller) return;
    std::shared_ptr<NavigationController> nav = controller->navigationController();
    if (!nav) nav = std::make_shared<TANavigationController>(controller);
    if (auto d = drawer()) {
        // The centre is replaced only when it is a different stack, so choosing the screen already
        // shown just closes the drawer. Without a drawer, a newly made wrapper is simply
        // discarded.
        if (d->centerController() != nav) d->setCenterController(nav);
        d->closeLeft(true);
    }
}

void TAMenuViewController::showBrowser() {
    popOrPushViewController(siteView::sharedInstance());
}

void TAMenuViewController::showSettings() {
    auto settings = AppDelegate::sharedInstance().appSettingsViewController;
    // Without a settings screen the drawer is still closed, so the menu does not stay open after
    // the tap.
    if (!settings) {
        logLine("No settings screen to show");
        closeDrawer();
        return;
    }
    popOrPushViewController(settings);
}

void TAMenuViewController::showDownloads() {
    // On tablets Downloads becomes the drawer's centre; on other models it is presented over the
    // centre. On a tablet without a Downloads screen the drawer only closes.
    if (isTabletModel()) {
        if (auto screen = downloadsScreen())
            popOrPushViewController(screen);
        else
            closeDrawer();
        return;
    }
    showModalDownloads();
}

void TAMenuViewController::presentModally(const std::shared_ptr<ViewController>& screen) {
    auto d = drawer();
    // With no screen, no drawer or no centre nothing is presented, yet the drawer still closes
    // below.
    if (screen && d && d->centerController()) {
        // A screen that already sits in a stack (a shown one included) is
        // presented with that stack, never wrapped in a second one.
        std::shared_ptr<ViewController> stack = screen->navigationController();
        if (!stack) stack = std::make_shared<TANavigationController>(screen);
        // A stack that is already presented or held by a parent is left alone, so a second tap
        // does not present it twice.
        if (!stack->presentingViewController() && !stack->parentViewController())
            d->centerController()->presentViewController(stack, true);
    }
    closeDrawer();
}

void TAMenuViewController::showModalDownloads() {
    presentModally(downloadsScreen());
}

void TAMenuViewController::showBookmarks() {
    presentModally(bookmarksScreen());
}

void TAMenuViewController::showDiscussion() {
    // An empty configured value skips the page load, but the browser is still shown.
    std::string address = Config::value("DiscussionPageURL");
    if (address.empty())
        logLine("No discussion page is configured");
    else
        siteView::sharedInstance()->theWeb()->loadRequest(WebRequest(address));
    showBrowser();
}

void TAMenuViewController::launchFeedback() {
    // The drawer closes whether or not a feedback address exists.
    std::string page = BetaTesting::shared().feedbackAddress();
    if (!page.empty()) Application::shared().openURL(page);
    closeDrawer();
}

std::vector<std::string> TAMenuViewController::audioFilesInFolderShown() const {
    // The folder is read once. For folder "/d" with files "a.MP3" and "b.txt", the result is
    // {"/d/a.MP3"}.
    const std::string folder = folderShown();
    std::vector<std::string> paths;
    for (const std::string& file : folderRowFiles())
        if (asciiLower(file).ends_with(".mp3") || asciiLower(file).ends_with(".m4a"))
            paths.push_back(folder + "/" + file);
    return paths;
}

void TAMenuViewController::showMusicPlayer() {
    // An existing playlist is kept as it is. Only when there is none is the folder re-read and a
    // playlist built from its audio files.
    bool hasPlaylist = musicPlayerHasPlaylist();
    if (!hasPlaylist) {
        reloadFolderShown();
        std::vector<std::string> paths = audioFilesInFolderShown();
        if (!paths.empty()) {
            giveMusicPlayerPlaylist(paths, folderShown());
            hasPlaylist = true;
        }
    }
    // With still no playlist, the alert is shown instead of the player and the drawer stays open.
    if (!hasPlaylist) {
        auto alert = std::make_shared<AlertView>("Notice!",
                                                 "Download mp3 files to be able to use the mp3 media player!",
                                                 std::weak_ptr<AlertViewDelegate>(), std::string("Ok"));
        alert->show();
        return;
    }
    // This toggles, so a tap while the player is presented dismisses it.
    presentOrDismissMusicPlayer();
    closeDrawer();
}

// ---------------------------------------------------------------------------
// Hooks for the screens of later work

std::shared_ptr<ViewController> TAMenuViewController::downloadsScreen() const {
    // The download manager is the Downloads screen; a provider set by tests takes its place.
    if (downloadsProvider()) return downloadsProvider()();
    return DlMan::sharedInstance();
}

std::shared_ptr<ViewController> TAMenuViewController::bookmarksScreen() const {
    // The favourites screen; a provider set by tests takes its place.
    if (bookmarksProvider()) return bookmarksProvider()();
    return BookmarksViewController::sharedInstance();
}

std::string TAMenuViewController::folderShown() const {
    // The folder is the download manager's save location. reloadFolderShown and folderRowFiles use
    // the same manager, so the playlist matches what Downloads lists.
    return DlMan::sharedInstance()->saveTo();
}

void TAMenuViewController::reloadFolderShown() const {
    DlMan::sharedInstance()->reloadMyData();
}

std::vector<std::string> TAMenuViewController::folderRowFiles() const {
    std::vector<std::string> names;
    // Only file names are kept; audioFilesInFolderShown joins them onto folderShown.
    for (const FolderRow& row : DlMan::sharedInstance()->allFiles()) names.push_back(row.file);
    return names;
}

bool TAMenuViewController::musicPlayerHasPlaylist() const {
    // A set but empty playlist still counts, and then no folder scan happens.
    return KQAudioPlayerController::sharedInstance()->soundFiles().has_value();
}

void TAMenuViewController::giveMusicPlayerPlaylist(const std::vector<std::string>& paths,
                                                   const std::string& folder) {
    KQAudioPlayerController::Playlist playlist;
    for (const std::string& path : paths)
        playlist.push_back(std::make_shared<KQAudioFile>(URL::fileURLWithPath(path).absoluteString()));
    auto player = KQAudioPlayerController::sharedInstance();
    player->setSoundFiles(std::optional<KQAudioPlayerController::Playlist>(std::move(playlist)));
    player->setSoundFilesPath(folder);
}

void TAMenuViewController::presentOrDismissMusicPlayer() {
    auto d = drawer();
    std::shared_ptr<ViewController> centre = d ? d->centerController() : nullptr;
    if (!centre) return;
    auto player = KQAudioPlayerController::sharedInstance();
    // When the centre presents nothing, the cast of null gives null and the player is presented.
    // When it presents a KQAudioPlayerController, that controller is dismissed instead.
    if (std::dynamic_pointer_cast<KQAudioPlayerController>(centre->presentedViewController())) {
        centre->dismissViewControllerAnimated(true);
        return;
    }
    // The browser's observers are removed before the player is presented, and only on the
    // presenting path.
    siteView::sharedInstance()->removeObservers();
    centre->presentViewController(player, true);
}

}  // namespace tdl
