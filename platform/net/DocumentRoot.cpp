/*
 * Resolves every path a caller gives against one directory descriptor held open from open(), using
 * openat2 with RESOLVE_BENEATH. openBeneath is the single way in, and kindOf and enumerate both
 * start from it. walk lists a tree by descriptors relative to each parent, so renames above the
 * root do not change what it sees. The optional staging descriptor is kept only when it sits on
 * the root's device.
 */
#include "platform/net/DocumentRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tdl {

namespace {

// O_CLOEXEC is always added. A mode is passed only when creating, because openat2 rejects a
// nonzero mode otherwise.
int openat2Beneath(int dirFd, const char* path, int flags, mode_t mode) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags) | O_CLOEXEC;
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    // RESOLVE_BENEATH refuses absolute paths, ".." above dirFd and links leading out, with EXDEV.
    // RESOLVE_NO_MAGICLINKS also refuses /proc-style fd links.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, dirFd, path, &how, sizeof how));
}

void walk(int dirFd, const std::string& prefix, const DocumentRoot::Visitor& visit, int depth) {
    // Deeper than any real folder tree; guards the stack against a crafted one.
    if (depth > 256) return;
    // fdopendir takes ownership of the descriptor it is given and closedir closes it. A duplicate
    // is handed over so dirFd stays open for the fstatat and openat calls below.
    int own = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    DIR* dir = fdopendir(own);
    if (!dir) {
        ::close(own);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    // Names are collected and sorted before any stat or recursion, so entries come in byte order,
    // and the DIR stream is already closed while children are opened.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link report as itself, never as a directory, so it is not
        // descended into.
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool isDir = S_ISDIR(st.st_mode);
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        visit(rel, isDir);
        if (!isDir) continue;
        // O_NOFOLLOW makes the open fail if the entry became a link after fstatat. That child is
        // then skipped.
        UniqueFd child(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child) walk(child.get(), rel, visit, depth + 1);
    }
}

}  // namespace

std::shared_ptr<const DocumentRoot> DocumentRoot::open(const std::string& path, std::string* error,
                                                       const std::string& stagingPath) {
    UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        if (error) *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    UniqueFd staging;
    if (!stagingPath.empty()) {
        // The mkdir result is ignored: an existing folder is fine, and any real failure shows up
        // in the open below.
        mkdir(stagingPath.c_str(), 0700);
        staging = UniqueFd(::open(stagingPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat top {};
        struct stat st {};
        // A staging folder on another device is dropped, leaving stagingFolder() at -1.
        if (staging &&
            (fstat(fd.get(), &top) != 0 || fstat(staging.get(), &st) != 0 || top.st_dev != st.st_dev))
            staging.reset();
    }
    return std::make_shared<const DocumentRoot>(path, std::move(fd), std::move(staging));
}

UniqueFd DocumentRoot::openBeneath(std::string_view relativePath, int flags, mode_t mode) const {
    std::string rel(relativePath);
    // c_str() would silently cut the path at an embedded NUL and open a different name.
    if (rel.find('\0') != std::string::npos) {
        errno = EINVAL;
        return UniqueFd();
    }
    // An empty path becomes "." so that it names the root itself.
    if (rel.empty()) rel = ".";
    return UniqueFd(openat2Beneath(fd_.get(), rel.c_str(), flags, mode));
}

DocumentRoot::Kind DocumentRoot::kindOf(std::string_view relativePath) const {
    UniqueFd fd = openBeneath(relativePath, O_PATH);
    if (!fd) return Kind::Missing;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return Kind::Missing;
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    return Kind::Other;
}

bool DocumentRoot::enumerate(std::string_view relativeFolder, const Visitor& visit) const {
    UniqueFd dir = openBeneath(relativeFolder, O_RDONLY | O_DIRECTORY);
    if (!dir) return false;
    walk(dir.get(), "", visit, 0);
    return true;
}

std::optional<uint64_t> DocumentRoot::freeSpace() const {
    struct statvfs vfs {};
    if (fstatvfs(fd_.get(), &vfs) != 0) return std::nullopt;
    // For example, 1000 available blocks of 4096 bytes give 4096000. f_bavail excludes blocks
    // reserved for the superuser.
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace tdl
