#pragma once
// Documents handed over by other programs: a file named on a later launch's
// command line is copied into the container's inbox (Library/Inbox) and then
// opened by its file address, as the phone platform delivers documents; a
// file address inside the inbox is moved into Documents. A hand-over that
// fails says why, in the log and in an alert.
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
    // Logs and shows that the document at path did not arrive, and why.
    static void reportFailure(const std::string& path, const std::string& reason);
    static constexpr const char* kNotReceivedTitle = "Document Not Received";
    // Removes the inbox folder when it is empty (never its contents).
    static void removeInboxIfEmpty();
    // A name in folder that no entry has: name itself, else name-2.ext, name-3.ext...
    static std::string freeName(const std::string& folder, const std::string& name);

    // What a launch names on its command line: tarskdl: links and other
    // addresses are opened as URLs, files are received first.
    static void handOver(const std::vector<std::string>& arguments);
};

}  // namespace tdl
