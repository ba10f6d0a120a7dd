#pragma once
// The folder an embedded server publishes. Every open, listing and write goes
// through the folder's own descriptor, so no "..", absolute path or symbolic
// link can lead outside it, whatever a request names.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/UniqueFd.h"

namespace tdl {

class DocumentRoot {
  public:
    // nullptr (with a reason) when path is not a readable folder. stagingPath:
    // where files written into the folder wait until they are whole (made when
    // missing); taken only on the folder's own file system, since a file can move
    // in one step only there.
    static std::shared_ptr<const DocumentRoot> open(const std::string& path, std::string* error = nullptr,
                                                    const std::string& stagingPath = {});

    const std::string& path() const { return path_; }
    // The staging folder's descriptor (O_PATH), -1 when there is none.
    int stagingFolder() const { return staging_.get(); }

    // Opens relativePath ("" = the root itself) beneath the root; links are
    // followed only while they stay inside. Invalid with errno set otherwise
    // (EXDEV for a way out).
    UniqueFd openBeneath(std::string_view relativePath, int flags, mode_t mode = 0) const;

    enum class Kind { Missing, File, Folder, Other };
    // What relativePath names, following links that stay inside; a way out is Missing.
    Kind kindOf(std::string_view relativePath) const;

    // Every entry below the folder at relativePath, at every depth, hidden ones
    // included; names sorted within a folder, parents before children. Links are
    // reported as what they are and never entered. False when the folder cannot be opened.
    using Visitor = std::function<void(const std::string& relativePath, bool isDirectory)>;
    bool enumerate(std::string_view relativeFolder, const Visitor& visit) const;

    // Bytes that an unprivileged writer may still add to the root's file system.
    std::optional<uint64_t> freeSpace() const;

    DocumentRoot(std::string path, UniqueFd fd, UniqueFd staging = {})
        : path_(std::move(path)), fd_(std::move(fd)), staging_(std::move(staging)) {}

  private:
    std::string path_;
    UniqueFd fd_;       // O_PATH descriptor of the folder
    UniqueFd staging_;  // O_PATH descriptor of the staging folder, if any
};

}  // namespace tdl
