#pragma once
// The side-drawer menu: one per process, reached through sharedInstance. Its
// six rows each make a screen the drawer's centre, present one over it or
// load a page in the browser, then close the drawer; the browser's overlay
// menu, the favourites and the document inbox call the same operations.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Singleton.h"
#include "platform/ui/TableViewController.h"

namespace tdl {

class DrawerController;

class TAMenuViewController : public TableViewController {
  public:
    using Operation = void (TAMenuViewController::*)();
    struct MenuItem {
        std::string name;
        // The operation of the menu the row runs (nullptr: none).
        Operation sel = nullptr;
        // A resource image.
        std::string image;
    };

    static std::shared_ptr<TAMenuViewController> sharedInstance();
    // Tests: the next sharedInstance() makes a fresh menu.
    static void resetSharedInstance();

    TAMenuViewController();
    const char* className() const override { return "TAMenuViewController"; }

    const std::vector<MenuItem>& menuItems() const { return menuItems_; }

    // Where the Downloads and favourites screens come from (their shared
    // instances); none until set, and the entries then only close the drawer.
    using ScreenProvider = std::function<std::shared_ptr<ViewController>()>;
    static void setDownloadsScreenProvider(ScreenProvider provider);
    static void setBookmarksScreenProvider(ScreenProvider provider);

    // Makes the screen the drawer's centre, in its own navigation stack (a new
    // one when it sits in none), and closes the drawer.
    void popOrPushViewController(const std::shared_ptr<ViewController>& controller);
    void showBrowser();
    void showBookmarks();
    void showDownloads();
    void showModalDownloads();
    void showMusicPlayer();
    void showSettings();
    void showDiscussion();
    void launchFeedback();

    // The music player's playlist, built from the folder shown: every file
    // ending in ".mp3" or ".m4a", in any letter case (a "SONG.MP3" plays as
    // well as any), as full paths in folder order.
    std::vector<std::string> audioFilesInFolderShown() const;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int numberOfRowsInSection(TableView&, int section) override;
    // Nothing here is deleted: a swipe across a row offers no Delete.
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return false; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override;

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<TAMenuViewController>& holder();
    std::shared_ptr<DrawerController> drawer() const;
    void closeDrawer();
    // Presents a new navigation stack around screen over the drawer's centre.
    void presentModally(const std::shared_ptr<ViewController>& screen);

    // Screens and managers that arrive with later work; each keeps its place in the calls.
    std::shared_ptr<ViewController> downloadsScreen() const;
    std::shared_ptr<ViewController> bookmarksScreen() const;
    std::string folderShown() const;
    void reloadFolderShown() const;
    std::vector<std::string> folderRowFiles() const;
    bool musicPlayerHasPlaylist() const;
    void giveMusicPlayerPlaylist(const std::vector<std::string>& paths, const std::string& folder);
    void presentOrDismissMusicPlayer();

    std::vector<MenuItem> menuItems_;
};

}  // namespace tdl
