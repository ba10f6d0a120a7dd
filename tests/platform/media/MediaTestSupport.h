#pragma once
// Shared by the media tests: a scratch folder and file helpers.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mediatest {

class ScratchDir {
  public:
    ScratchDir() {
        char tmpl[] = "/tmp/tdl-media-XXXXXX";
        char* made = g_mkdtemp(tmpl);
        if (made) dir_ = made;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& path() const { return dir_; }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

inline std::string fixture(const std::string& name) {
    return std::string(TDL_SOURCE_DIR) + "/tests/fixtures/" + name;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace mediatest
