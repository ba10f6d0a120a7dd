/*
 * Wraps POSIX calls on paths: existence and attributes, folder creation and listing, recursive
 * copy, move and removal, extended attributes, path-string helpers, and whole-file reads and
 * writes. Failures come back as a false or empty result, plus an optional "what: strerror" text
 * filled by setError. Copies and moves never overwrite an existing target, and one that fails
 * partway removes what it made. listNames skips "." and ".." and sorts by byte order, so walks,
 * copies and removals run in a fixed order.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace tdl::FileManager {

namespace {

void setError(std::string* error, const std::string& what, int err) {
    // A null error pointer means the caller does not want the text.
    if (error) *error = what + ": " + std::strerror(err);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Owns a descriptor and closes it when the scope ends, so early returns cannot leak it.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now so that the error of close() can be seen.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        // fd_ is cleared first so the destructor does not close it again; an Fd that is already
        // closed counts as success.
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop resumes after the written part and
        // retries calls cut short by a signal.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::vector<std::string>> listNames(const std::string& path, int* err) {
    DirPtr dir(opendir(path.c_str()));
    if (!dir) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    // readdir returns names in no set order, so sorting makes every traversal reproducible.
    std::sort(names.begin(), names.end());
    return names;
}

bool copyFileContents(const std::string& from, const std::string& to, std::string* error) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        setError(error, "cannot open " + from, errno);
        return false;
    }
    struct stat st {};
    if (fstat(in.get(), &st) != 0) {
        setError(error, "cannot read " + from, errno);
        return false;
    }
    // O_EXCL makes the copy fail when the target exists rather than write into it. The new file
    // gets the source's permission bits.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0) {
        setError(error, "cannot create " + to, errno);
        return false;
    }
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::unlink(to.c_str());
            setError(error, "cannot read " + from, e);
            return false;
        }
        if (n == 0) break;
        if (!writeAll(out.get(), std::string_view(buf, static_cast<size_t>(n)))) {
            int e = errno;
            ::unlink(to.c_str());
            setError(error, "cannot write " + to, e);
            return false;
        }
    }
    // Errors of delayed writes may surface only at close, so its result decides whether the copy
    // counts as done.
    if (!out.close()) {
        int e = errno;
        ::unlink(to.c_str());
        setError(error, "cannot write " + to, e);
        return false;
    }
    // Keep the modification date, as a copy in a file manager does.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Failing to set the times is not reported, and the copy still succeeds.
    utimensat(AT_FDCWD, to.c_str(), times, 0);
    return true;
}

bool copyRecursive(const std::string& from, const std::string& to, std::string* error) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) {
        setError(error, "cannot read " + from, errno);
        return false;
    }
    // A link is recreated with the same target text, not followed.
    if (S_ISLNK(st.st_mode)) {
        // A link's st_size is the length of its target; when it reports 0, a 4096-byte buffer is
        // used. readlink adds no terminator, so the text is cut to the returned count.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        ssize_t n = readlink(from.c_str(), target.data(), target.size());
        if (n < 0) {
            setError(error, "cannot read link " + from, errno);
            return false;
        }
        target.resize(static_cast<size_t>(n));
        if (symlink(target.c_str(), to.c_str()) != 0) {
            setError(error, "cannot create " + to, errno);
            return false;
        }
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // S_IRWXU is added so the copy can be filled even when the source folder denies its owner
        // write or search; the other bits are kept.
        if (mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
            setError(error, "cannot create " + to, errno);
            return false;
        }
        int err = 0;
        auto names = listNames(from, &err);
        if (!names) {
            setError(error, "cannot list " + from, err);
            return false;
        }
        for (const auto& n : *names)
            if (!copyRecursive(join(from, n), join(to, n), error)) return false;
        return true;
    }
    // Devices, sockets and pipes are refused with ENOTSUP.
    if (!S_ISREG(st.st_mode)) {
        setError(error, "cannot copy special file " + from, ENOTSUP);
        return false;
    }
    return copyFileContents(from, to, error);
}

bool removeRecursive(const std::string& path, std::string* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        setError(error, "cannot remove " + path, errno);
        return false;
    }
    // Because lstat is used, a link to a folder is unlinked rather than entered, so removal never
    // leaves the tree through a link.
    if (S_ISDIR(st.st_mode)) {
        int err = 0;
        auto names = listNames(path, &err);
        if (!names) {
            setError(error, "cannot list " + path, err);
            return false;
        }
        // The first failure stops the removal and leaves whatever was not yet reached.
        for (const auto& n : *names)
            if (!removeRecursive(join(path, n), error)) return false;
        if (rmdir(path.c_str()) != 0) {
            setError(error, "cannot remove " + path, errno);
            return false;
        }
        return true;
    }
    if (unlink(path.c_str()) != 0) {
        setError(error, "cannot remove " + path, errno);
        return false;
    }
    return true;
}

// relative is the path below root, "" for root itself. visit gets it with whether it is a folder.
// Stop ends the whole walk through the shared flag, Continue enters the folder, and any other
// answer leaves it unentered.
void walk(const std::string& root, const std::string& relative,
          const std::function<Walk(const std::string&, bool)>& visit, bool& stop) {
    auto names = listNames(relative.empty() ? root : join(root, relative), nullptr);
    if (!names) return;
    for (const auto& name : *names) {
        if (stop) return;
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = join(root, rel);
        struct stat lst {};
        // An entry lstat cannot read, such as one removed since the listing, is skipped.
        if (lstat(full.c_str(), &lst) != 0) continue;
        // Links to folders are reported as folders but not entered, so a link
        // cycle cannot make the walk endless.
        bool dir = isDirectory(full);
        Walk w = visit(rel, dir);
        if (w == Walk::Stop) {
            stop = true;
            return;
        }
        if (dir && !S_ISLNK(lst.st_mode) && w == Walk::Continue) walk(root, rel, visit, stop);
    }
}

// A name already in a known namespace passes unchanged. Any other name gets "user." in front:
// "tag" becomes "user.tag", and "my.tag" becomes "user.my.tag".
std::string xattrName(std::string_view name) {
    if (name.find('.') != std::string_view::npos) {
        static const char* const kNamespaces[] = {"user.", "trusted.", "security.", "system."};
        for (const char* ns : kNamespaces)
            if (name.substr(0, std::strlen(ns)) == ns) return std::string(name);
    }
    return "user." + std::string(name);
}

}  // namespace

bool exists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link counts as missing, and an empty path is never found.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path, bool* isDir) {
    struct stat st {};
    bool ok = !path.empty() && stat(path.c_str(), &st) == 0;
    // isDir may be null; when nothing is there it is set to false.
    if (isDir) *isDir = ok && S_ISDIR(st.st_mode);
    return ok;
}

bool createDirectory(const std::string& path, bool withIntermediates, std::string* error) {
    if (path.empty()) {
        setError(error, "cannot create an unnamed folder", EINVAL);
        return false;
    }
    if (!withIntermediates) {
        if (mkdir(path.c_str(), 0755) != 0) {
            setError(error, "cannot create " + path, errno);
            return false;
        }
        return true;
    }
    // Missing parents are made first, top down, by recursion: for "a/b/c" with only "a" present,
    // "a/b" is made, then "a/b/c". The parent != path test stops at the root, whose parent is
    // itself.
    if (isDirectory(path)) return true;
    std::string parent = deletingLastPathComponent(path);
    if (!parent.empty() && parent != path && !isDirectory(parent)) {
        if (!createDirectory(parent, true, error)) return false;
    }
    // EEXIST with a folder now in place counts as success, since the folder appeared after the
    // check; a file of that name still fails.
    if (mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && isDirectory(path))) {
        setError(error, "cannot create " + path, errno);
        return false;
    }
    return true;
}

bool move(const std::string& from, const std::string& to, std::string* error) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) {
        setError(error, "cannot move " + from, errno);
        return false;
    }
    // Never replace what is already there: a move that would overwrite fails.
    if (lstat(to.c_str(), &st) == 0) {
        setError(error, "cannot move to " + to, EEXIST);
        return false;
    }
    // RENAME_NOREPLACE makes the kernel itself refuse an existing target, covering the gap after
    // the lstat check.
    int rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) rc = ::rename(from.c_str(), to.c_str());  // no RENAME_NOREPLACE here
    if (rc == 0) return true;
    // EXDEV means the paths lie on different file systems, which rename cannot cross, so the tree
    // is copied and then the source is removed.
    if (errno != EXDEV) {
        setError(error, "cannot move " + from + " to " + to, errno);
        return false;
    }
    if (!copyRecursive(from, to, error)) {
        std::string ignored;
        // A failed copy removes the partial target and leaves the source as it was.
        if (exists(to)) removeRecursive(to, &ignored);
        return false;
    }
    // When removing the source fails, the target stays in place, the source may be partly gone,
    // and false is returned.
    return removeRecursive(from, error);
}

bool copy(const std::string& from, const std::string& to, std::string* error) {
    struct stat st {};
    // A target inside the source, as "a" to "a/b", would copy into itself without end. The '/'
    // test still allows "a" to "ab".
    if (to.size() > from.size() && to.compare(0, from.size(), from) == 0 && to[from.size()] == '/') {
        setError(error, "cannot copy " + from + " into itself", EINVAL);
        return false;
    }
    if (lstat(to.c_str(), &st) == 0) {
        setError(error, "cannot copy to " + to, EEXIST);
        return false;
    }
    if (!copyRecursive(from, to, error)) {
        std::string ignored;
        // lstat rather than exists, so a link that was just made and leads nowhere is removed too.
        if (lstat(to.c_str(), &st) == 0) removeRecursive(to, &ignored);
        return false;
    }
    return true;
}

bool remove(const std::string& path, std::string* error) {
    if (path.empty()) {
        setError(error, "cannot remove an unnamed file", EINVAL);
        return false;
    }
    return removeRecursive(path, error);
}

std::vector<std::string> contentsOfDirectory(const std::string& path, std::string* error) {
    int err = 0;
    auto names = listNames(path, &err);
    if (!names) {
        setError(error, "cannot list " + path, err);
        // A folder that cannot be listed gives an empty list, like an empty folder; only error
        // tells them apart.
        return {};
    }
    return *names;
}

void enumerate(const std::string& root,
               const std::function<Walk(const std::string& relativePath, bool isDir)>& visit) {
    bool stop = false;
    walk(root, "", visit, stop);
}

std::vector<DirectoryEntry> entriesOfDirectory(const std::string& path, bool skipHidden) {
    std::vector<DirectoryEntry> entries;
    // Unlike listNames, these entries are unsorted and may leave out hidden names.
    DIR* dir = opendir(path.c_str());
    if (!dir) return entries;
    const int fd = dirfd(dir);
    while (struct dirent* item = readdir(dir)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (skipHidden && name[0] == '.') continue;
        struct stat st {};
        DirectoryEntry entry;
        entry.name = name;
        // fstatat resolves the name against the listed folder's descriptor, not the current
        // directory.
        if (fstatat(fd, name, &st, 0) != 0) {
            // Links are followed: one that leads nowhere is no entry.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
            // It is there but cannot be looked at (a folder without search
            // permission): listed for what the folder itself says of it.
            entry.isDirectory = item->d_type == DT_DIR;
            entries.push_back(std::move(entry));
            continue;
        }
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = static_cast<uint64_t>(st.st_size);
        // Seconds since 1970, with the nanoseconds as the fraction.
        entry.modificationDate = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return entries;
}

std::optional<Attributes> attributes(const std::string& path) {
    struct stat lst {};
    // A missing path gives nullopt. isSymlink describes the path itself.
    if (lstat(path.c_str(), &lst) != 0) return std::nullopt;
    Attributes a;
    a.isSymlink = S_ISLNK(lst.st_mode);
    struct stat st = lst;
    // Size, date and kind describe what a link points at; a dangling link describes itself.
    if (a.isSymlink && stat(path.c_str(), &st) != 0) st = lst;
    a.size = static_cast<uint64_t>(st.st_size);
    a.modificationDate = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    a.isDirectory = S_ISDIR(st.st_mode);
    return a;
}

bool setModificationDate(const std::string& path, double secondsSince1970) {
    // Beyond what a time_t holds (and what file systems keep) there is no date to set.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e15) return false;
    double whole = std::floor(secondsSince1970);
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is; only the modification time changes.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    // The fraction is rounded to nanoseconds and capped. For 1.9999999999, the whole part is 1,
    // lround gives 1000000000, and the cap keeps 999999999.
    times[1].tv_nsec = std::min(999999999L, static_cast<long>(std::lround((secondsSince1970 - whole) * 1e9)));
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool setExtendedAttribute(const std::string& path, std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    std::string full = xattrName(name);
    return setxattr(path.c_str(), full.c_str(), value.data(), value.size(), 0) == 0;
}

std::optional<std::string> extendedAttribute(const std::string& path, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string full = xattrName(name);
    // The first call asks for the size and the second reads the value. Up to three rounds cover a
    // value that changes between them, after which nothing is returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t n = getxattr(path.c_str(), full.c_str(), nullptr, 0);
        if (n < 0) return std::nullopt;
        std::string value(static_cast<size_t>(n), '\0');
        ssize_t m = getxattr(path.c_str(), full.c_str(), value.data(), value.size());
        if (m >= 0) {
            value.resize(static_cast<size_t>(m));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between; ask again
    }
    return std::nullopt;
}

// Joins with exactly one slash: "a/" and "/b" give "a/b", "/" and "b" give "/b", and an empty side
// returns the other unchanged.
std::string join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    if (out != "/") out += '/';
    out += b;
    return out;
}

std::string lastPathComponent(std::string_view path) {
    if (path.empty()) return {};
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string displayName(std::string_view name) {
    const std::string bytes(name);
    // glib turns a name that is not valid in the file-name encoding into displayable UTF-8; a null
    // result gives "".
    gchar* shown = g_filename_display_name(bytes.c_str());
    std::string out(shown ? shown : "");
    g_free(shown);
    return out;
}

std::string deletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    // A bare name such as "file" has no parent and gives "". "/file" gives "/", and "a//b" gives
    // "a".
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    path = path.substr(0, slash);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string pathExtension(std::string_view path) {
    std::string name = lastPathComponent(path);
    // The last dot counts, so "a.tar.gz" gives "gz".
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0 || name == "/") return {};
    return name.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path) {
    std::string ext = pathExtension(path);
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (ext.empty()) {
        // "name." loses its trailing dot.
        std::string name = lastPathComponent(p);
        if (name.size() > 1 && name.back() == '.') return std::string(p.substr(0, p.size() - 1));
        return std::string(p);
    }
    // Drops the extension and its dot: "dir/a.txt/" gives "dir/a".
    return std::string(p.substr(0, p.size() - ext.size() - 1));
}

bool writeFile(const std::string& path, std::string_view bytes, bool atomically) {
    if (path.empty()) return false;
    if (!atomically) {
        // Written in place, so a failure partway leaves a truncated file.
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) return false;
        if (!writeAll(fd.get(), bytes)) return false;
        return fd.close();
    }
    // A temporary file beside the target, flushed to disk, then renamed over
    // it: a reader sees the old file or the new one, never a part.
    std::string dir = deletingLastPathComponent(path);
    // For "notes" the template is ".notes.tmp-XXXXXX" in the same folder, whose X's mkostemp
    // replaces with a unique suffix. The same folder keeps the rename on one file system.
    std::string tmpl = join(dir.empty() ? "." : dir, "." + lastPathComponent(path) + ".tmp-XXXXXX");
    int raw = mkostemp(tmpl.data(), O_CLOEXEC);
    if (raw < 0) return false;
    Fd fd(raw);
    struct stat st {};
    mode_t mode = 0644;
    // An existing file keeps its permission bits, and a new one gets 0644 instead of the temporary
    // file's own mode.
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    bool ok = fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) && fsync(fd.get()) == 0;
    // The close runs even after a failed write, so the descriptor is released, and a close error
    // also fails the write.
    ok = fd.close() && ok;
    if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. Its failure is not reported, since the
    // new file is already in place.
    Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) fsync(dirFd.get());
    return true;
}

std::optional<std::string> readFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    // A folder can be opened for reading but holds no file contents, so it gives nullopt.
    if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    std::string out;
    // The size only reserves memory. Reading goes on until read returns 0, not just st_size bytes.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace tdl::FileManager
