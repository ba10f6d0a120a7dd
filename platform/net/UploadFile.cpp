#include "platform/net/UploadFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace tdl {

namespace {

std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::string(UploadFile::kTemporaryPrefix) + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000007ULL);
}

}  // namespace

std::unique_ptr<UploadFile> UploadFile::create(std::shared_ptr<const DocumentRoot> root, std::string name,
                                               std::string* error) {
    if (!root || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        if (error) *error = "unusable file name";
        return nullptr;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temporary = temporaryName();
        UniqueFd fd = root->openBeneath(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd) {
            return std::unique_ptr<UploadFile>(
                new UploadFile(std::move(root), std::move(name), std::move(temporary), std::move(fd)));
        }
        if (errno != EEXIST) {
            if (error) *error = std::strerror(errno);
            return nullptr;
        }
    }
    if (error) *error = "no temporary name";
    return nullptr;
}

UploadFile::UploadFile(std::shared_ptr<const DocumentRoot> root, std::string name, std::string temporary,
                       UniqueFd fd)
    : root_(std::move(root)), name_(std::move(name)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

UploadFile::~UploadFile() {
    discard();
}

bool UploadFile::write(std::string_view bytes) {
    if (failed_ || done_) return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            failure_ = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        size_ += static_cast<uint64_t>(n);
    }
    return true;
}

bool UploadFile::commit(std::string* error) {
    auto fail = [&](const std::string& why) {
        failed_ = true;
        failure_ = why;
        if (error) *error = why;
        discard();
        return false;
    };
    if (done_) return fail("already finished");
    if (failed_) return fail(failure_);
    if (fdatasync(fd_.get()) != 0) return fail(std::strerror(errno));
    fd_.reset();
    UniqueFd top = root_->openBeneath("", O_PATH | O_DIRECTORY);
    if (!top) return fail(std::strerror(errno));
    // rename replaces a link of that name itself; it never writes through it.
    if (renameat(top.get(), temporary_.c_str(), top.get(), name_.c_str()) != 0)
        return fail(std::strerror(errno));
    done_ = true;
    return true;
}

void UploadFile::discard() {
    if (done_) return;
    done_ = true;
    fd_.reset();
    if (UniqueFd top = root_->openBeneath("", O_PATH | O_DIRECTORY))
        unlinkat(top.get(), temporary_.c_str(), 0);
}

void UploadFile::removeLeftovers(const DocumentRoot& root) {
    UniqueFd top = root.openBeneath("", O_RDONLY | O_DIRECTORY);
    if (!top) return;
    int listFd = fcntl(top.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir)) {
        std::string_view name(e->d_name);
        if (name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) stale.emplace_back(name);
    }
    closedir(dir);
    for (const auto& name : stale) unlinkat(top.get(), name.c_str(), 0);
}

}  // namespace tdl
