/*
 * Loads favourites from the preferences into an address-keyed map when the store is built, taking
 * over the older array under "favSites", and writes the map back only through syncBookmarks.
 * Entries are checked with FavouriteSite::isAcceptableAddress both when read and when added.
 */
#include "TABookmarksManager/TABookmarksManager.h"

#include "TABookmarksManager/BookmarksViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace tdl {

namespace {

// Reads favourites into dict; entries of the wrong shape or with refused addresses are skipped.
void readInto(TABookmarksManager::Dictionary& dict, const PlistValue& value) {
    // Each entry is keyed by its own url, so a later entry with the same address replaces an
    // earlier one, and the keys of a stored dictionary are ignored.
    auto take = [&dict](const PlistValue& entry) {
        auto site = FavouriteSite::fromPlist(entry);
        if (!site) return;
        if (!FavouriteSite::isAcceptableAddress(site->url)) {
            logLine("Favourite with a refused address skipped: %s", site->url.c_str());
            return;
        }
        dict[site->url] = *site;
    };
    // A value that is neither an array nor a dictionary adds nothing.
    if (const PlistValue::Array* list = value.array())
        for (const PlistValue& entry : *list) take(entry);
    if (const PlistValue::Dict* map = value.dict())
        for (const auto& [key, entry] : *map) take(entry);
}

}  // namespace

Singleton<TABookmarksManager>& TABookmarksManager::holder() {
    static Singleton<TABookmarksManager> s;
    return s;
}

TABookmarksManager& TABookmarksManager::sharedInstance() {
    return *holder();
}

void TABookmarksManager::resetSharedInstance() {
    holder().reset();
}

TABookmarksManager::TABookmarksManager() {
    UserDefaults& defaults = UserDefaults::standard();
    auto older = defaults.objectForKey("favSites");
    auto stored = defaults.objectForKey("TA_BOOKMARKS");
    // The takeover runs only when "favSites" is an array; any other kind stored there is left in
    // place and ignored. After the takeover the old key is removed and the merged map is written
    // under "TA_BOOKMARKS" at once, so the takeover does not repeat.
    if (older && older->array()) {
        readInto(bookamarksDictionary_, *older);
        // Data of another version may hold both forms: the stored dictionary wins.
        if (stored) readInto(bookamarksDictionary_, *stored);
        defaults.removeObject("favSites");
        syncBookmarks();
        return;
    }
    if (stored) readInto(bookamarksDictionary_, *stored);
}

bool TABookmarksManager::addSiteToBookmarks(const FavouriteSite& site) {
    // An empty address is an address (a link's empty field counts as present).
    if (!FavouriteSite::isAcceptableAddress(site.url)) {
        logLine("Favourite refused, only web and file addresses are taken: %s", site.url.c_str());
        return false;
    }
    bookamarksDictionary_[site.url] = site;
    BookmarksViewController::sharedInstance()->reloadTable();
    return true;
}

std::vector<FavouriteSite> TABookmarksManager::bookamarksArray() const {
    std::vector<FavouriteSite> out;
    out.reserve(bookamarksDictionary_.size());
    // std::map iterates by key, so the list is ordered by address, byte by byte.
    for (const auto& [url, site] : bookamarksDictionary_) out.push_back(site);
    return out;
}

void TABookmarksManager::syncBookmarks() const {
    PlistValue::Dict dict;
    for (const auto& [url, site] : bookamarksDictionary_) dict.emplace(url, site.toPlist());
    UserDefaults::standard().setObject("TA_BOOKMARKS", PlistValue(std::move(dict)));
}

}  // namespace tdl
