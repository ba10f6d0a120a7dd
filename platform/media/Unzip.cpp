#include "platform/media/Unzip.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/net/URLResponse.h"

namespace tdl {

namespace {

std::mutex g_probeMutex;
Unzip::FreeSpaceProbe& freeSpaceProbe() {
    static Unzip::FreeSpaceProbe probe;
    return probe;
}

std::optional<uint64_t> freeSpace(const std::string& folder) {
    {
        std::lock_guard lock(g_probeMutex);
        if (freeSpaceProbe()) return freeSpaceProbe()(folder);
    }
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
    return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

// What one unpacking may still write, and how far it has come.
struct Budget {
    std::optional<uint64_t> bytesLeft;  // nullopt: free space unknown
    uint64_t bytesTotal = 0, bytesDone = 0;
    uint64_t entriesTotal = 0, entriesDone = 0;
    const Unzip::Progress* progress = nullptr;

    // False when n more bytes would eat into the reserve.
    bool take(uint64_t n) {
        if (bytesLeft) {
            if (n > *bytesLeft) return false;
            *bytesLeft -= n;
        }
        bytesDone += n;
        report();
        return true;
    }
    void entryDone() {
        ++entriesDone;
        report();
    }
    void report() const {
        if (!progress || !*progress) return;
        // Bytes tell long work best; an archive of empty files counts entries.
        double fraction = bytesTotal > 0     ? double(bytesDone) / double(bytesTotal)
                          : entriesTotal > 0 ? double(entriesDone) / double(entriesTotal)
                                             : 1.0;
        (*progress)(fraction > 1.0 ? 1.0 : fraction);
    }
};

std::string megabytes(uint64_t bytes) {
    return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MB";
}

struct ZipCloser {
    void operator()(void* zip) const {
        if (zip) unzClose(zip);
    }
};

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The entry's path split into folder names, each made a plain name by the
// rules for every name taken from outside (no control characters, no
// bidirectional controls, no leading dots: an archive could otherwise show a
// name spoofed or hide a file); nothing when it is not a plain relative path
// inside the destination, or a component has nothing usable left.
std::optional<std::vector<std::string>> safeComponents(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            std::string clean = URLResponse::sanitizeFilename(part);
            if (clean.empty()) return std::nullopt;
            parts.push_back(std::move(clean));
        }
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// Makes each folder of the path below root; a link or a file in the way
// stops it (links are never followed).
bool makeFolders(const std::string& root, const std::vector<std::string>& parts, size_t count,
                 std::string& path) {
    path = root;
    for (size_t i = 0; i < count; ++i) {
        path = FileManager::join(path, parts[i]);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

double entryDate(const unz_file_info64& info) {
    struct tm t {};
    t.tm_sec = int(info.tmu_date.tm_sec);
    t.tm_min = int(info.tmu_date.tm_min);
    t.tm_hour = int(info.tmu_date.tm_hour);
    t.tm_mday = int(info.tmu_date.tm_mday);
    t.tm_mon = int(info.tmu_date.tm_mon);
    t.tm_year = int(info.tmu_date.tm_year) - 1900;
    t.tm_isdst = -1;
    return double(mktime(&t));
}

enum class EntryResult { Written, Skipped, Failed };

// Puts written entries in place. An entry takes its name only once its bytes
// are on disk, so that a crash never leaves a name (least of all one that held
// a file of the user's) on bytes that were lost. Syncing each entry made an
// archive of thousands of small files take minutes: entries wait in groups,
// one sync of the file system covers a group, then the group is renamed; the
// last sync covers the last renames too.
class Placement {
  public:
    Placement(const std::string& destination, const Unzip::NextName& nextName)
        : folder_(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), nextName_(nextName) {}
    ~Placement() {
        for (const auto& entry : waiting_) ::unlink(entry.temp.c_str());
        if (folder_ >= 0) ::close(folder_);
    }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    // A written entry of bytes size waits for its group.
    bool add(std::string temp, std::string target, uint64_t bytes, std::string* error) {
        waiting_.push_back({std::move(temp), std::move(target)});
        waitingBytes_ += bytes;
        if (waiting_.size() < kGroupEntries && waitingBytes_ < kGroupBytes) return true;
        return putWaitingInPlace(error);
    }

    // With a next-name rule: the first name from name on, by the rule, that
    // nothing in folder has and no entry of this archive was given; "" when
    // the rule finds none.
    std::string freeName(const std::string& folder, std::string name) {
        for (int step = 0; step < kMaxSteps && !name.empty(); ++step) {
            std::string path = FileManager::join(folder, name);
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 && errno == ENOENT && given_.insert(path).second) return path;
            std::string next = nextName_(name);
            if (next == name) break;
            name = std::move(next);
        }
        return {};
    }

    // Puts every waiting entry in place and syncs the renames: after this
    // returns true, what was unpacked survives a crash.
    bool finish(std::string* error) {
        if (!putWaitingInPlace(error)) return false;
        return !placedSinceSync_ || sync(error);
    }

  private:
    // Entries per group, and bytes per group.
    static constexpr size_t kGroupEntries = 256;
    static constexpr uint64_t kGroupBytes = 64 * 1024 * 1024;

    struct Waiting {
        std::string temp, target;
    };
    // Names tried for one entry; every step of a rule makes the name longer.
    static constexpr int kMaxSteps = 300;

    // Gives the temporary file the target's name, never replacing what has
    // it: 0, or the errno of the failure (EEXIST for a taken name).
    static int placeWithoutReplacing(const std::string& from, const std::string& to) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system without the flag: a hard link is refused on a taken name just the same.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
        return 0;
    }

    // Something took the entry's name after it was chosen (a folder of a
    // later entry, an upload, a download): it goes to the next free name.
    int placeBeside(const Waiting& entry) {
        std::string target = entry.target;
        for (int attempt = 0; attempt < kMaxSteps; ++attempt) {
            int code = placeWithoutReplacing(entry.temp, target);
            if (code != EEXIST) return code;
            target = freeName(FileManager::deletingLastPathComponent(target),
                              FileManager::lastPathComponent(target));
            if (target.empty()) return EEXIST;
        }
        return EEXIST;
    }

    bool sync(std::string* error) {
        placedSinceSync_ = false;
        if (folder_ < 0 || ::syncfs(folder_) == 0) return true;
        setError(error, std::string("cannot write the unpacked files: ") + std::strerror(errno));
        return false;
    }

    bool putWaitingInPlace(std::string* error) {
        if (waiting_.empty()) return true;
        if (!sync(error)) return false;
        std::vector<Waiting> group;
        group.swap(waiting_);
        waitingBytes_ = 0;
        for (size_t i = 0; i < group.size(); ++i) {
            const auto& entry = group[i];
            int code = 0;
            if (nextName_) {
                code = placeBeside(entry);
            } else {
                // A later entry of the group may have made a folder of this name:
                // a file replaces only a file.
                struct stat st {};
                if (lstat(entry.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
                    ::unlink(entry.temp.c_str());
                    continue;
                }
                if (::rename(entry.temp.c_str(), entry.target.c_str()) != 0) code = errno;
            }
            if (code != 0) {
                for (size_t j = i; j < group.size(); ++j) ::unlink(group[j].temp.c_str());
                setError(error, "cannot put " + entry.target + " in place: " + std::strerror(code));
                return false;
            }
            placedSinceSync_ = true;
        }
        return true;
    }

    int folder_;
    const Unzip::NextName& nextName_;
    std::set<std::string> given_;  // paths given to entries of this archive
    std::vector<Waiting> waiting_;
    uint64_t waitingBytes_ = 0;
    bool placedSinceSync_ = false;
};

EntryResult writeEntry(unzFile zip, const std::string& target, const unz_file_info64& info,
                       const std::optional<std::string>& password, Budget& budget, Placement& placement,
                       std::string* error) {
    std::string folder = FileManager::deletingLastPathComponent(target);
    std::string temp = FileManager::join(folder, ".unzip-XXXXXX");
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        setError(error, "cannot write in " + folder + ": " + std::strerror(errno));
        return EntryResult::Failed;
    }
    auto discard = [&](std::string why) {
        ::close(fd);
        ::unlink(temp.c_str());
        setError(error, std::move(why));
        return EntryResult::Failed;
    };
    if (unzOpenCurrentFilePassword(zip, password ? password->c_str() : nullptr) != UNZ_OK)
        return discard("cannot read the entry for " + target);
    std::vector<char> buffer(64 * 1024);
    uint64_t written = 0;
    for (;;) {
        int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            unzCloseCurrentFile(zip);
            return discard("damaged or protected entry for " + target);
        }
        if (n == 0) break;
        // minizip stops an entry at its recorded size; the bytes are counted
        // anyway, so that the free space holds whatever an archive says.
        if (!budget.take(uint64_t(n))) {
            unzCloseCurrentFile(zip);
            return discard("not enough free space for " + target);
        }
        for (int done = 0; done < n;) {
            ssize_t w = ::write(fd, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                int code = errno;
                unzCloseCurrentFile(zip);
                return discard("cannot write " + target + ": " + std::strerror(code));
            }
            done += int(w);
        }
        written += uint64_t(n);
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) return discard("checksum mismatch for " + target);
    mode_t mode = 0644;
    if ((info.version >> 8) == 3 && (info.external_fa >> 16) != 0)
        mode = mode_t((info.external_fa >> 16) & 0755) | 0600;
    ::fchmod(fd, mode);
    ::close(fd);
    FileManager::setModificationDate(temp, entryDate(info));
    if (!placement.add(std::move(temp), target, written, error)) return EntryResult::Failed;
    return EntryResult::Written;
}

}  // namespace

void Unzip::setFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard lock(g_probeMutex);
    freeSpaceProbe() = std::move(probe);
}

bool Unzip::unzipFile(const std::string& archive, const std::string& destination, bool overwrite,
                      const std::optional<std::string>& password, std::string* error,
                      const Progress& progress, const NextName& nextName) {
    std::unique_ptr<void, ZipCloser> zip(unzOpen64(archive.c_str()));
    if (!zip) {
        setError(error, "not a zip archive: " + archive);
        return false;
    }
    char* realArchive = realpath(archive.c_str(), nullptr);
    std::string archivePath = realArchive ? realArchive : archive;
    free(realArchive);

    Budget budget;
    budget.progress = &progress;
    // The sizes the archive records, against the free space, before anything is written.
    int status = unzGoToFirstFile(zip.get());
    for (; status == UNZ_OK; status = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        budget.bytesTotal += info.uncompressed_size;
        ++budget.entriesTotal;
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        setError(error, "damaged archive: " + archive);
        return false;
    }
    if (auto available = freeSpace(destination)) {
        const uint64_t usable = *available > FreeSpaceReserve ? *available - FreeSpaceReserve : 0;
        if (budget.bytesTotal > usable) {
            setError(error, "not enough free space: the archive holds " + megabytes(budget.bytesTotal) +
                                ", " + megabytes(usable) + " are free");
            return false;
        }
        budget.bytesLeft = usable;
    }

    status = unzGoToFirstFile(zip.get());
    if (status == UNZ_END_OF_LIST_OF_FILE) return true;
    // What was unpacked before a failure stays, in place and synced.
    Placement placement(destination, nextName);
    auto stop = [&](std::string why) {
        placement.finish(nullptr);
        setError(error, std::move(why));
        return false;
    };
    for (; status == UNZ_OK; status = unzGoToNextFile(zip.get()), budget.entryDone()) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return stop("damaged archive: " + archive);
        std::string entryName(name, strnlen(name, sizeof name));
        if (entryName.size() != info.size_filename) continue;  // a NUL inside the name
        auto parts = safeComponents(entryName);
        if (!parts) continue;
        const unsigned long kind = (info.external_fa >> 16) & S_IFMT;
        const bool fromUnix = (info.version >> 8) == 3;
        if (fromUnix && kind == S_IFLNK) continue;
        const bool isFolder =
            entryName.back() == '/' || entryName.back() == '\\' || (fromUnix && kind == S_IFDIR);
        std::string folder;
        if (!makeFolders(destination, *parts, isFolder ? parts->size() : parts->size() - 1, folder)) continue;
        if (isFolder) continue;
        std::string target = FileManager::join(folder, parts->back());
        struct stat st {};
        if (nextName) {
            target = placement.freeName(folder, parts->back());
            if (target.empty()) continue;
        } else if (lstat(target.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode) || !overwrite) continue;
            char* real = realpath(target.c_str(), nullptr);
            bool isArchive = real && archivePath == real;
            free(real);
            if (isArchive) continue;
        }
        std::string why;
        if (writeEntry(zip.get(), target, info, password, budget, placement, &why) == EntryResult::Failed)
            return stop(why);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) return stop("damaged archive: " + archive);
    return placement.finish(error);
}

}  // namespace tdl
