#pragma once
// Unpacks a zip archive into a folder (minizip). Each entry is written beside
// its target and put in place only after its checksum matched, so a damaged
// entry never destroys the file it would replace. Names that would leave the
// folder ("../", absolute), symbolic links and an entry that would replace
// the archive itself are skipped; a file replaces only a file.
#include <optional>
#include <string>

namespace tdl {

class Unzip {
  public:
    // True when every entry was unpacked or skipped by the rules above. It
    // stops at the first entry that fails (damage, wrong or missing
    // password, a full disk); what was put in place before stays.
    static bool unzipFile(const std::string& archive, const std::string& destination, bool overwrite,
                          const std::optional<std::string>& password, std::string* error = nullptr);
};

}  // namespace tdl
