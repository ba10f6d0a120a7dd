#pragma once
// Writes zip archives for tests with minizip's zip API (names as given, even
// hostile ones, which is the point).
#include <minizip/zip.h>

#include <string>
#include <vector>

#include "MediaTestSupport.h"

namespace mediatest {

inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        info.tmz_date = {0, 30, 12, 15, 5, 2020};  // 2020-06-15 12:30:00
        info.external_fa = e.unixMode << 16;
        int method = e.stored ? 0 : Z_DEFLATED;
        // Version made by: Unix (3), so that the mode counts.
        if (zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                    nullptr, 0, (3 << 8) | 20, 0, 0) != ZIP_OK)
            return false;
        if (!e.bytes.empty()) zipWriteInFileInZip(zip, e.bytes.data(), unsigned(e.bytes.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

}  // namespace mediatest
