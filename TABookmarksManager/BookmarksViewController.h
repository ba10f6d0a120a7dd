#pragma once
// The favourites screen: one table of the favourite sites (name, address,
// icon). A row opens its site in the browser and closes the screen; a swipe
// deletes the favourite. Presented modally by the menu, as a form sheet on a
// tablet, which a tap outside it closes. One per process (sharedInstance).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Singleton.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TapOutsideDismissal.h"

namespace tdl {

class TapGestureRecognizer;
struct FavouriteSite;

class BookmarksViewController : public TableViewController {
  public:
    static constexpr int kTitleTag = 77777;
    static constexpr int kDoneButtonTag = 3333;

    static std::shared_ptr<BookmarksViewController> sharedInstance();
    // Tests: the next sharedInstance() makes a fresh screen.
    static void resetSharedInstance();
    // Opens a chosen favourite's address in the browser and brings the
    // browser to the front; the program sets it at launch.
    static std::function<void(const std::string& address)>& openSite();

    BookmarksViewController();
    const char* className() const override { return "BookmarksViewController"; }

    // The icon address of a favourite: its own, else "favicon.ico" at the
    // root of its host over plain HTTP; nullopt when the address has no host.
    static std::optional<std::string> iconAddress(const FavouriteSite& site);

    // Reloads the table when its view exists.
    void reloadTable();
    // The "Done" button's action.
    void dismissModalViewControllerAnimated();
    std::shared_ptr<TapGestureRecognizer> recognizer() const { return tapOutside_.recognizer(); }

    ModalPresentationStyle modalPresentationStyle() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override;
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override;

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<BookmarksViewController>& holder();
    TapOutsideDismissal tapOutside_;
};

}  // namespace tdl
