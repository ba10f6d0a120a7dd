/*
 * Creates, fills and commits upload files in one of three places. create picks the staging folder
 * when the root has one. Otherwise it uses an unnamed O_TMPFILE file in the top folder, shared
 * through a Spool with the next parts when the previous part is passed in. Failing that, on a file
 * system that refuses unnamed files, it uses a named temporary beside the target. write appends at
 * offset_ + size_, and park closes a named file between parts. commit syncs the bytes and either
 * renames the temporary into place or links the unnamed bytes under the name. discard, which the
 * destructor also runs, removes any temporary name.
 */
#include "platform/net/UploadFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace tdl {

namespace {

// A collision with an existing name is caught by O_EXCL in the callers, which then try a fresh
// name.
std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::string(UploadFile::kTemporaryPrefix) + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000007ULL);
}

// A new file under a fresh temporary name in the folder; the name through *temporary.
UniqueFd createNamed(int folder, std::string* temporary) {
    // Up to eight names are tried, and only EEXIST leads to another try. After eight collisions
    // errno is set to EEXIST for the caller's message.
    for (int attempt = 0; attempt < 8; ++attempt) {
        *temporary = temporaryName();
        UniqueFd fd(
            openat(folder, temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return UniqueFd();
}

}  // namespace

std::unique_ptr<UploadFile> UploadFile::create(std::shared_ptr<const DocumentRoot> root, std::string name,
                                               std::string* error, const UploadFile* previous) {
    // Checked before anything is created: a '/' could reach outside the top folder, and an
    // embedded NUL would shorten the name the system calls see.
    if (!root || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        if (error) *error = "unusable file name";
        return nullptr;
    }
    auto made = [&](Place place, std::string temporary, UniqueFd fd) {
        return std::unique_ptr<UploadFile>(
            new UploadFile(std::move(root), std::move(name), place, std::move(temporary), std::move(fd)));
    };
    std::string temporary;
    UniqueFd fd;
    // When a staging folder exists, a failure there is reported; there is no fallback to the other
    // places.
    if (root->stagingFolder() >= 0) {
        fd = createNamed(root->stagingFolder(), &temporary);
        if (fd) return made(Place::Staging, std::move(temporary), std::move(fd));
    } else if (previous && previous->spool_ && !previous->done_ && previous->root_ == root) {
        // Goes on after the previous part, in the descriptor it left open.
        auto file = made(Place::Unnamed, {}, UniqueFd());
        file->spool_ = previous->spool_;
        // This part starts at the spool's end, the highest byte any part has written, so parts
        // written one after another never overlap.
        file->offset_ = file->spool_->end;
        return file;
    } else {
        // The O_TMPFILE file has no name and would vanish on close; it is held in a new Spool for
        // this part and for later ones.
        fd = root->openBeneath("", O_TMPFILE | O_RDWR, 0644);
        if (fd) {
            auto file = made(Place::Unnamed, {}, UniqueFd());
            file->spool_ = std::make_shared<Spool>();
            file->spool_->fd = std::move(fd);
            return file;
        }
        // Only these two errors lead to the named fallback; any other error is reported.
        if (errno == EOPNOTSUPP || errno == EISDIR) {
            // A file system without unnamed files: a hidden name beside the target.
            if (UniqueFd top = root->openBeneath("", O_PATH | O_DIRECTORY)) {
                fd = createNamed(top.get(), &temporary);
                if (fd) return made(Place::Beside, std::move(temporary), std::move(fd));
            }
        }
    }
    if (error) *error = std::strerror(errno);
    return nullptr;
}

UploadFile::UploadFile(std::shared_ptr<const DocumentRoot> root, std::string name, Place place,
                       std::string temporary, UniqueFd fd)
    : root_(std::move(root)),
      name_(std::move(name)),
      place_(place),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)) {}

UploadFile::~UploadFile() {
    discard();
}

bool UploadFile::write(std::string_view bytes) {
    // After a failure, a commit or a discard, every write is refused.
    if (failed_ || done_) return false;
    while (!bytes.empty()) {
        // pwrite may write less than asked, and the loop goes on with the rest. EINTR retries, and
        // a zero return ends the loop as a failure.
        ssize_t n = ::pwrite(writeFd(), bytes.data(), bytes.size(), static_cast<off_t>(offset_ + size_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            failure_ = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        size_ += static_cast<uint64_t>(n);
        // The spool's end moves forward, so the next part, created with this one as previous,
        // starts after these bytes.
        if (spool_) spool_->end = std::max(spool_->end, offset_ + size_);
    }
    return true;
}

void UploadFile::park() {
    // A named file is found again by its name; the spool stays open for the next part.
    if (!spool_) fd_.reset();
}

bool UploadFile::linkUnnamed(int fd, int top, std::string* why) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    // linkat on the descriptor's /proc path with AT_SYMLINK_FOLLOW gives the unnamed file a name.
    if (linkat(AT_FDCWD, self.c_str(), top, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) {
        *why = std::strerror(errno);
        return false;
    }
    // A file of that name is replaced in one step: the new one gets a name of its
    // own for the moment of the rename only.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temporary = temporaryName();
        if (linkat(AT_FDCWD, self.c_str(), top, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        if (renameat(top, temporary.c_str(), top, name_.c_str()) == 0) return true;
        *why = std::strerror(errno);
        // The temporary link is removed, so the file has no name again.
        unlinkat(top, temporary.c_str(), 0);
        return false;
    }
    *why = std::strerror(errno);
    return false;
}

bool UploadFile::commit(std::string* error) {
    // Every failure marks the file failed, records why and discards the temporary name.
    auto fail = [&](const std::string& why) {
        failed_ = true;
        failure_ = why;
        if (error) *error = why;
        discard();
        return false;
    };
    if (done_) return fail("already finished");
    if (failed_) return fail(failure_);
    UniqueFd top = root_->openBeneath("", O_PATH | O_DIRECTORY);
    if (!top) return fail(std::strerror(errno));
    // rename replaces a link of that name itself; it never writes through it.
    if (place_ == Place::Unnamed) {
        std::string why;
        if (!commitUnnamed(top.get(), &why)) return fail(why);
    } else {
        int from = place_ == Place::Staging ? root_->stagingFolder() : top.get();
        // A parked file was closed, so it is reopened by its temporary name only to sync it;
        // O_NOFOLLOW refuses a link put in its place.
        if (!fd_) fd_ = UniqueFd(openat(from, temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        // The data is flushed before the rename, so the name never points at bytes that have not
        // reached the disk.
        if (!fd_ || fdatasync(fd_.get()) != 0) return fail(std::strerror(errno));
        if (renameat(from, temporary_.c_str(), top.get(), name_.c_str()) != 0)
            return fail(std::strerror(errno));
    }
    fd_.reset();
    spool_.reset();
    // With done_ set, the destructor's discard does nothing, so the committed file keeps its name.
    done_ = true;
    return true;
}

bool UploadFile::commitUnnamed(int top, std::string* why) {
    const int spool = spool_->fd.get();
    // Only the first part in a spool that no other UploadFile holds is linked directly; ftruncate
    // drops any bytes past this part's size_.
    if (offset_ == 0 && spool_.use_count() == 1) {
        // The spool holds this file alone: it is put in place itself.
        if (ftruncate(spool, static_cast<off_t>(size_)) != 0 || fdatasync(spool) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        return linkUnnamed(spool, top, why);
    }
    // Shared with other parts: this part's bytes go to an unnamed file of their own.
    UniqueFd own = root_->openBeneath("", O_TMPFILE | O_WRONLY, 0644);
    if (!own) {
        *why = std::strerror(errno);
        return false;
    }
    loff_t from = static_cast<loff_t>(offset_);
    uint64_t left = size_;
    while (left > 0) {
        // copy_file_range moves from forward from offset_ and appends to own at its file position.
        // A zero return means the spool ended before size_ bytes.
        ssize_t n = copy_file_range(spool, &from, own.get(), nullptr, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = n < 0 ? std::strerror(errno) : "the part's bytes are missing";
            return false;
        }
        left -= static_cast<uint64_t>(n);
    }
    if (fdatasync(own.get()) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return linkUnnamed(own.get(), top, why);
}

void UploadFile::discard() {
    // Runs once: done_ stops a second call, for example from the destructor after commit.
    if (done_) return;
    done_ = true;
    fd_.reset();
    spool_.reset();
    // Closing the descriptors frees an unnamed file. Named temporaries are then unlinked by name,
    // in the staging folder or the top folder.
    if (place_ == Place::Staging) {
        unlinkat(root_->stagingFolder(), temporary_.c_str(), 0);
    } else if (place_ == Place::Beside) {
        if (UniqueFd top = root_->openBeneath("", O_PATH | O_DIRECTORY))
            unlinkat(top.get(), temporary_.c_str(), 0);
    }
}

void UploadFile::removeLeftovers(const DocumentRoot& root) {
    if (root.stagingFolder() < 0) return;
    // The staging folder is reopened through ".", so listing it leaves the root's own descriptor
    // untouched.
    UniqueFd folder(openat(root.stagingFolder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return;
    // fdopendir takes over its descriptor, hence the duplicate, which is closed here when
    // fdopendir fails.
    int listFd = fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        return;
    }
    // Names are collected first and unlinked after the listing is closed, so removal does not
    // interfere with readdir.
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir)) {
        std::string_view name(e->d_name);
        if (name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) stale.emplace_back(name);
    }
    closedir(dir);
    for (const auto& name : stale) unlinkat(folder.get(), name.c_str(), 0);
}

}  // namespace tdl
