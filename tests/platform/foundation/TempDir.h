#pragma once
// A fresh folder under the system temporary folder, removed with its contents at the end of a test.
#include <glib.h>

#include <string>

#include "platform/foundation/FileManager.h"

namespace tdl::test {

class TempDir {
  public:
    TempDir() {
        gchar* made = g_dir_make_tmp("tdl-foundation-XXXXXX", nullptr);
        path_ = made ? made : "";
        g_free(made);
    }
    ~TempDir() {
        if (!path_.empty()) FileManager::remove(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return FileManager::join(path_, name); }

  private:
    std::string path_;
};

}  // namespace tdl::test
