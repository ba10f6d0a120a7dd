#pragma once
// Documents handed over by other programs: a file named on a later launch's
// command line is copied into Documents/Inbox and then opened by its file
// address, as the phone platform delivers documents; a file address inside
// Documents/Inbox is moved up into Documents.
#include <optional>
#include <string>
#include <vector>

namespace tdl {

class DocumentInbox {
  public:
    // Copies the file into the inbox under a name not taken there; its file
    // address, or nullopt when it is no readable regular file.
    static std::optional<std::string> receive(const std::string& path);
    // The path of a file address that names a file directly inside the
    // inbox; nullopt for anything else (other folders, "..", other schemes).
    static std::optional<std::string> inboxFile(const std::string& address);
    // Moves an inbox file into Documents under its name, or a free variant of
    // it ("name-2.pdf"); never over an existing file. The new path, or nullopt.
    static std::optional<std::string> moveToDocuments(const std::string& inboxPath);
    // Removes the inbox folder when it is empty (never its contents).
    static void removeInboxIfEmpty();
    // A name in folder that no entry has: name itself, else name-2.ext, name-3.ext...
    static std::string freeName(const std::string& folder, const std::string& name);

    // What a launch names on its command line: tarskdl: links and other
    // addresses are opened as URLs, files are received first.
    static void handOver(const std::vector<std::string>& arguments);
};

}  // namespace tdl
