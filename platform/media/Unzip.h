#pragma once
// Unpacks a zip archive into a folder (minizip). Each entry is written beside
// its target and put in place only after its checksum matched and its bytes
// are on disk (synced for many entries at once), so neither a damaged entry
// nor a crash destroys the file it would replace. Each component of an entry's
// name is cleaned as every name from outside is (URLResponse::sanitizeFilename:
// no control or bidirectional characters, no leading dots); names that would
// leave the folder ("../", absolute) or keep nothing usable, symbolic links and
// an entry that would replace the archive itself are skipped; a file replaces
// only a file. With a
// next-name rule nothing is replaced at all: an entry whose name is taken
// (in the folder, or by an earlier entry of the archive) gets the next free
// name by the rule, and folders merge with folders of their name.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tdl {

class Unzip {
  public:
    // Share of the work done, 0..1, called from the unpacking thread.
    using Progress = std::function<void(double fraction)>;
    // The name to try after name when name is taken (say clip.mp4 ->
    // clip_.mp4). Returning name itself, or "", gives up: the entry is skipped.
    using NextName = std::function<std::string(const std::string& name)>;

    // True when every entry was unpacked or skipped by the rules above. It
    // stops at the first entry that fails (damage, wrong or missing
    // password, a full disk); what was put in place before stays. Nothing
    // is written when the entries' sizes exceed the free space (less
    // FreeSpaceReserve), and it stops once the bytes written would: an
    // archive may understate its sizes. Any thread. With nextName, overwrite
    // does not count: no file is replaced (see above).
    static bool unzipFile(const std::string& archive, const std::string& destination, bool overwrite,
                          const std::optional<std::string>& password, std::string* error = nullptr,
                          const Progress& progress = {}, const NextName& nextName = {});

    // Room left for the rest of the system on a full unpacking (bytes).
    static constexpr uint64_t FreeSpaceReserve = 8 * 1024 * 1024;
    // Bytes free for this user in a folder's file system; nullopt when unknown.
    using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::string& folder)>;
    // Tests point this at a limit; an empty probe restores the file system's.
    static void setFreeSpaceProbe(FreeSpaceProbe probe);
};

}  // namespace tdl
