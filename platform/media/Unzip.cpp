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
#include <vector>

#include "platform/foundation/FileManager.h"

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

// The entry's path split into folder names, or nothing when it is not a
// plain relative path inside the destination.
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
        if (!part.empty() && part != ".") parts.push_back(part);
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

EntryResult writeEntry(unzFile zip, const std::string& target, const unz_file_info64& info,
                       const std::optional<std::string>& password, Budget& budget, std::string* error) {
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
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) return discard("checksum mismatch for " + target);
    if (::fsync(fd) != 0 && errno != EINVAL)
        return discard("cannot write " + target + ": " + std::strerror(errno));
    mode_t mode = 0644;
    if ((info.version >> 8) == 3 && (info.external_fa >> 16) != 0)
        mode = mode_t((info.external_fa >> 16) & 0755) | 0600;
    ::fchmod(fd, mode);
    ::close(fd);
    FileManager::setModificationDate(temp, entryDate(info));
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        setError(error, "cannot put " + target + " in place: " + std::strerror(code));
        return EntryResult::Failed;
    }
    return EntryResult::Written;
}

}  // namespace

void Unzip::setFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard lock(g_probeMutex);
    freeSpaceProbe() = std::move(probe);
}

bool Unzip::unzipFile(const std::string& archive, const std::string& destination, bool overwrite,
                      const std::optional<std::string>& password, std::string* error,
                      const Progress& progress) {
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
    for (; status == UNZ_OK; status = unzGoToNextFile(zip.get()), budget.entryDone()) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            setError(error, "damaged archive: " + archive);
            return false;
        }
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
        const std::string target = FileManager::join(folder, parts->back());
        struct stat st {};
        if (lstat(target.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode) || !overwrite) continue;
            char* real = realpath(target.c_str(), nullptr);
            bool isArchive = real && archivePath == real;
            free(real);
            if (isArchive) continue;
        }
        if (writeEntry(zip.get(), target, info, password, budget, error) == EntryResult::Failed) return false;
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        setError(error, "damaged archive: " + archive);
        return false;
    }
    return true;
}

}  // namespace tdl
