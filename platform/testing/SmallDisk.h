#pragma once
// A small file system of its own (a tmpfs) mounted on an existing folder for
// the life of the object, for tests of what happens when a disk fills up.
// Mounting needs root (or CAP_SYS_ADMIN); mounted() says whether it worked.
//
// Header only.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace tdl {

class SmallDisk {
  public:
    SmallDisk(std::string folder, uint64_t bytes) : folder_(std::move(folder)) {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed.
    std::string error() const { return std::strerror(error_); }
    // Bytes free for this user now.
    uint64_t freeBytes() const {
        struct statvfs vfs {};
        if (::statvfs(folder_.c_str(), &vfs) != 0) return 0;
        return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
    }

  private:
    std::string folder_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace tdl
