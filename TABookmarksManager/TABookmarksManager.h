#pragma once
// The favourites store: one per process, reached through sharedInstance. It
// keeps the favourite sites by address in memory and writes them to the
// preferences ("TA_BOOKMARKS") only when asked (entering the background). At
// its creation it takes over the older list under "favSites".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TABookmarksManager/FavouriteSite.h"
#include "platform/foundation/Singleton.h"

namespace tdl {

class TABookmarksManager {
  public:
    using Dictionary = std::map<std::string, FavouriteSite>;

    static TABookmarksManager& sharedInstance();
    // Tests: the next sharedInstance() reads the preferences afresh.
    static void resetSharedInstance();

    TABookmarksManager();

    // Address -> favourite. The favourites screen deletes through it; the
    // browser looks the shown address up in it for its star.
    Dictionary& bookamarksDictionary() { return bookamarksDictionary_; }
    const Dictionary& bookamarksDictionary() const { return bookamarksDictionary_; }

    // Keeps the favourite under its address, replacing one of the same
    // address, and reloads the favourites screen. A favourite whose address
    // is no web or file address (FavouriteSite::isAcceptableAddress) is
    // refused (false) and logged; an empty address is kept like any other.
    bool addSiteToBookmarks(const FavouriteSite& site);
    // Every favourite, in the dictionary's order (by address).
    std::vector<FavouriteSite> bookamarksArray() const;
    // Stores the dictionary under TA_BOOKMARKS; the caller synchronises the preferences.
    void syncBookmarks() const;

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<TABookmarksManager>& holder();
    Dictionary bookamarksDictionary_;
};

}  // namespace tdl
