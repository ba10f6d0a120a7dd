#pragma once
// The index pages of a served folder, each built once and shared by every
// request for it until an entry below that folder is added, removed or
// renamed, so that many readers of a large folder hold one page between them.
// A page is known to be current by the times of change of every folder it
// lists (a folder's time changes with every name added to or taken from it).
// Requests that come while a page is being built wait for it instead of
// building their own. Safe to use from the server's threads at once.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/DocumentRoot.h"

namespace tdl {

class IndexPages {
  public:
    // Builds the page of a folder, adding to *folders every folder below it
    // that the page lists (relative to that folder).
    using Builder = std::function<std::string(std::vector<std::string>* folders)>;

    // Pages kept at most (the least recently asked for goes first).
    static constexpr size_t kMaxPages = 8;

    // The page of folder (relative to the root, "" for the root itself).
    std::shared_ptr<const std::string> page(const DocumentRoot& root, const std::string& folder,
                                            const Builder& build);

  private:
    struct Stamp {
        std::string folder;  // relative to the root
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
    };
    // One build of a page, shared by the requests that come while it runs.
    struct Build {
        std::shared_ptr<const std::string> text;
        bool done = false;
    };
    struct Page {
        const DocumentRoot* root = nullptr;
        std::string folder;
        std::shared_ptr<Build> build;
        std::shared_ptr<const std::vector<Stamp>> stamps;  // set once built and kept
    };
    static bool stamp(const DocumentRoot& root, const std::string& folder, Stamp* into);
    static bool current(const DocumentRoot& root, const std::vector<Stamp>& stamps);
    std::list<Page>::iterator find(const DocumentRoot& root, const std::string& folder);

    std::mutex mutex_;
    std::condition_variable built_;
    std::list<Page> pages_;  // most recently asked for first
};

}  // namespace tdl
