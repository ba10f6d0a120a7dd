#pragma once
// A file arriving over the network into the top folder of a document root. The
// bytes go to a hidden temporary file beside the target; only commit() puts it
// in place under its name (replacing a file, or a link, of that name without
// following it), so an upload that never completes leaves the old file as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/DocumentRoot.h"
#include "platform/net/UniqueFd.h"

namespace tdl {

class UploadFile {
  public:
    // Prefix of the temporary files; a server may remove leftovers at start.
    static constexpr std::string_view kTemporaryPrefix = ".tarskdl-upload-";

    // name must be one path component (not "", "." or ".."); nullptr with a reason otherwise.
    static std::unique_ptr<UploadFile> create(std::shared_ptr<const DocumentRoot> root, std::string name,
                                              std::string* error = nullptr);
    ~UploadFile();  // discards unless committed
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // False once a write failed (disk full...); later writes are ignored.
    bool write(std::string_view bytes);
    // Flushes the bytes to the disk and renames the file into place.
    bool commit(std::string* error = nullptr);
    void discard();

    const std::string& name() const { return name_; }
    uint64_t size() const { return size_; }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

    // Removes temporary files that an interrupted process left in the root's top folder.
    static void removeLeftovers(const DocumentRoot& root);

  private:
    UploadFile(std::shared_ptr<const DocumentRoot> root, std::string name, std::string temporary,
               UniqueFd fd);
    std::shared_ptr<const DocumentRoot> root_;
    std::string name_;
    std::string temporary_;
    UniqueFd fd_;
    uint64_t size_ = 0;
    bool failed_ = false;
    bool done_ = false;
    std::string failure_;
};

}  // namespace tdl
