#pragma once
// A file arriving over the network into the top folder of a document root. The
// bytes wait in the root's staging folder, where no listing of the root reaches
// them and no name of the user's can meet theirs; without a staging folder on
// the root's file system they go to an unnamed file beside the target. Only
// commit() puts the file in place under its name (replacing a file, or a link,
// of that name without following it), so an upload that never completes leaves
// the old file as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/DocumentRoot.h"
#include "platform/net/UniqueFd.h"

namespace tdl {

class UploadFile {
  public:
    // Prefix of the temporary names; leftovers are looked for in the staging folder only.
    static constexpr std::string_view kTemporaryPrefix = ".tarskdl-upload-";

    // name must be one path component (not "", "." or ".."); nullptr with a reason otherwise.
    // previous: the file of the body's part before this one, when it was kept;
    // an unnamed file then goes on in that one's descriptor (see park()).
    static std::unique_ptr<UploadFile> create(std::shared_ptr<const DocumentRoot> root, std::string name,
                                              std::string* error = nullptr,
                                              const UploadFile* previous = nullptr);
    ~UploadFile();  // discards unless committed
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // False once a write failed (disk full...); later writes are ignored.
    bool write(std::string_view bytes);
    // The file is whole: its descriptor is closed until commit() (a body of many
    // parts keeps one file open at a time). An unnamed file cannot be closed
    // without losing it: the body's next part is written on in the same
    // descriptor after it, and commit() copies each part out into a file of its own.
    void park();
    // Flushes the bytes to the disk and renames the file into place.
    bool commit(std::string* error = nullptr);
    void discard();

    const std::string& name() const { return name_; }
    uint64_t size() const { return size_; }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

    // Removes the temporary files that an interrupted process left in the root's
    // staging folder; nothing else is ever removed.
    static void removeLeftovers(const DocumentRoot& root);

  private:
    // Where the bytes wait: a named file in the staging folder, an unnamed file
    // beside the target, or (on a file system without unnamed files) a named one there.
    enum class Place { Staging, Unnamed, Beside };
    // The one descriptor that the unnamed parts of a body share, written in turn.
    struct Spool {
        UniqueFd fd;
        uint64_t end = 0;
    };
    UploadFile(std::shared_ptr<const DocumentRoot> root, std::string name, Place place, std::string temporary,
               UniqueFd fd);
    bool linkUnnamed(int fd, int top, std::string* why);
    bool commitUnnamed(int top, std::string* why);
    int writeFd() const { return spool_ ? spool_->fd.get() : fd_.get(); }

    std::shared_ptr<const DocumentRoot> root_;
    std::string name_;
    Place place_;
    std::string temporary_;         // "" for an unnamed file
    UniqueFd fd_;                   // closed once parked; unused for an unnamed file
    std::shared_ptr<Spool> spool_;  // an unnamed file's bytes, from offset_ on
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
    bool failed_ = false;
    bool done_ = false;
    std::string failure_;
};

}  // namespace tdl
