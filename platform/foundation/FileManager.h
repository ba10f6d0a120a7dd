#pragma once
// File-manager operations on paths. Errors are returned, never thrown.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdl::FileManager {

bool exists(const std::string& path);       // follows links
bool isDirectory(const std::string& path);  // follows links
bool exists(const std::string& path, bool* isDir);
bool createDirectory(const std::string& path, bool withIntermediates = true, std::string* error = nullptr);
bool move(const std::string& from, const std::string& to, std::string* error = nullptr);
bool copy(const std::string& from, const std::string& to, std::string* error = nullptr);
bool remove(const std::string& path, std::string* error = nullptr);  // recursive for folders

// Names directly in a folder (no "." or ".."), sorted; hidden entries included.
std::vector<std::string> contentsOfDirectory(const std::string& path, std::string* error = nullptr);

// The entries directly in a folder with what one stat of each tells (links
// followed), in directory order. An entry that does not resolve (a dangling
// link, or one removed meanwhile) is left out; skipHidden leaves out names
// beginning with "." without looking at them.
struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
    std::optional<uint64_t> size;  // none when the entry could not be looked at
    double modificationDate = 0;   // seconds since 1970; 0 when unknown
};
std::vector<DirectoryEntry> entriesOfDirectory(const std::string& path, bool skipHidden);

// Recursive walk yielding paths relative to root, parents before children,
// names sorted within a folder. The visitor returns what to do next.
enum class Walk { Continue, SkipDescendants, Stop };
void enumerate(const std::string& root,
               const std::function<Walk(const std::string& relativePath, bool isDir)>& visit);

struct Attributes {
    uint64_t size = 0;
    double modificationDate = 0;  // seconds since 1970
    bool isDirectory = false;
    bool isSymlink = false;
};
std::optional<Attributes> attributes(const std::string& path);
bool setModificationDate(const std::string& path, double secondsSince1970);

// Extended attributes; Linux keeps user attributes under "user.", which is
// added when the name has no namespace.
bool setExtendedAttribute(const std::string& path, std::string_view name, std::string_view value);
std::optional<std::string> extendedAttribute(const std::string& path, std::string_view name);

// Path helpers.
std::string join(std::string_view a, std::string_view b);
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);  // without the dot; "" when none
std::string deletingPathExtension(std::string_view path);
// A file name as shown to the user: valid UTF-8 whatever its bytes (the
// file system's encoding is honoured). Keep the real name for file operations.
std::string displayName(std::string_view name);

bool writeFile(const std::string& path, std::string_view bytes, bool atomically = true);
std::optional<std::string> readFile(const std::string& path);

}  // namespace tdl::FileManager
