#include "fileserver/IndexPages.h"

#include <fcntl.h>
#include <time.h>

namespace tdl {

namespace {

// A folder changed this close to the start of a build may have changed again
// within the same tick of its file system's clock (two seconds on FAT): its
// page is used for the requests that waited for it, but not kept.
constexpr time_t kSettleSeconds = 2;

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string joined(const std::string& folder, const std::string& below) {
    return folder.empty() ? below : folder + "/" + below;
}

}  // namespace

bool IndexPages::stamp(const DocumentRoot& root, const std::string& folder, Stamp* into) {
    UniqueFd fd = root.openBeneath(folder, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) return false;
    into->folder = folder;
    into->device = st.st_dev;
    into->inode = st.st_ino;
    into->modified = st.st_mtim;
    into->changed = st.st_ctim;
    return true;
}

bool IndexPages::current(const DocumentRoot& root, const std::vector<Stamp>& stamps) {
    for (const auto& was : stamps) {
        Stamp now;
        if (!stamp(root, was.folder, &now) || now.device != was.device || now.inode != was.inode ||
            !(now.modified == was.modified) || !(now.changed == was.changed))
            return false;
    }
    return true;
}

std::list<IndexPages::Page>::iterator IndexPages::find(const DocumentRoot& root, const std::string& folder) {
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (it->root == &root && it->folder == folder) return it;
    return pages_.end();
}

std::shared_ptr<const std::string> IndexPages::page(const DocumentRoot& root, const std::string& folder,
                                                    const Builder& build) {
    std::unique_lock lock(mutex_);
    auto it = find(root, folder);
    if (it != pages_.end()) {
        std::shared_ptr<Build> running = it->build;
        if (!running->done) {
            built_.wait(lock, [&] { return running->done; });
            if (running->text) return running->text;
        } else if (auto stamps = it->stamps) {
            pages_.splice(pages_.begin(), pages_, it);
            lock.unlock();
            if (current(root, *stamps)) return running->text;
            lock.lock();
        }
        // Out of date (or the build failed): a new one replaces it.
        it = find(root, folder);
        if (it != pages_.end() && it->build == running) pages_.erase(it);
        it = find(root, folder);
        if (it != pages_.end()) {
            // Another request began the new build meanwhile.
            std::shared_ptr<Build> other = it->build;
            built_.wait(lock, [&] { return other->done; });
            if (other->text) return other->text;
        }
    }
    auto mine = std::make_shared<Build>();
    pages_.push_front(Page{&root, folder, mine, nullptr});
    lock.unlock();

    timespec began{};
    clock_gettime(CLOCK_REALTIME, &began);
    std::vector<std::string> below;
    std::shared_ptr<const std::string> text;
    auto stamps = std::make_shared<std::vector<Stamp>>();
    bool settled = true;
    try {
        // The folders' times are taken before the listing, so a change while it
        // runs shows as a changed time at the next request.
        Stamp top;
        settled = stamp(root, folder, &top);
        if (settled) stamps->push_back(top);
        text = std::make_shared<const std::string>(build(&below));
    } catch (...) {
        lock.lock();
        mine->done = true;
        if (auto at = find(root, folder); at != pages_.end() && at->build == mine) pages_.erase(at);
        built_.notify_all();
        throw;
    }
    for (const auto& sub : below) {
        Stamp s;
        if (!stamp(root, joined(folder, sub), &s)) {
            settled = false;
            break;
        }
        stamps->push_back(std::move(s));
    }
    for (const auto& s : *stamps) {
        if (s.modified.tv_sec + kSettleSeconds >= began.tv_sec ||
            s.changed.tv_sec + kSettleSeconds >= began.tv_sec)
            settled = false;
    }

    lock.lock();
    mine->text = text;
    mine->done = true;
    auto at = find(root, folder);
    if (at != pages_.end() && at->build == mine) {
        if (settled) {
            at->stamps = std::move(stamps);
        } else {
            pages_.erase(at);
        }
    }
    while (pages_.size() > kMaxPages) {
        auto last = std::prev(pages_.end());
        if (!last->build->done) break;
        pages_.erase(last);
    }
    built_.notify_all();
    return text;
}

}  // namespace tdl
