/*
 * Moves documents from the command line into the program: handOver turns each argument into a path
 * or hands it straight to the delegate's openURL, and receive copies a file into the inbox under a
 * free name and yields the file address that openURL is then given. inboxFile decides whether an
 * address names a file directly in the inbox, moveToDocuments carries such a file up into
 * Documents, and removeInboxIfEmpty drops the folder once nothing is left in it. Every failure
 * goes through reportFailure.
 */
#include "app/DocumentInbox.h"

#include <sys/stat.h>

#include "app/AppDelegate.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/ui/AlertView.h"

namespace tdl {

namespace {

// stat follows symbolic links, so a link to a regular file passes; directories, devices and
// missing paths fail.
bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string DocumentInbox::freeName(const std::string& folder, const std::string& name) {
    if (!FileManager::exists(FileManager::join(folder, name))) return name;
    const std::string ext = FileManager::pathExtension(name);
    const std::string stem = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
    // Example: with report.pdf taken, the stem is report and the extension pdf, so report-2.pdf,
    // report-3.pdf and so on are tried; a name without an extension gives notes-2. The loop ends
    // only at a free name.
    for (int n = 2;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
        if (!FileManager::exists(FileManager::join(folder, candidate))) return candidate;
    }
}

std::optional<std::string> DocumentInbox::receive(const std::string& path) {
    if (!isRegularFile(path)) {
        reportFailure(path, "Not a file that can be read");
        return std::nullopt;
    }
    const std::string inbox = AppContainer::inbox();
    std::string error;
    // The inbox may not exist yet, so it is created before the copy.
    if (!FileManager::createDirectory(inbox, true, &error)) {
        reportFailure(path, "The inbox cannot be made: " + error);
        return std::nullopt;
    }
    const std::string target =
        FileManager::join(inbox, freeName(inbox, FileManager::lastPathComponent(path)));
    // The original stays where it was; only the copy in the inbox goes on to openURL.
    if (!FileManager::copy(path, target, &error)) {
        reportFailure(path, "It cannot be copied: " + error);
        return std::nullopt;
    }
    return URL::fileURLWithPath(target).absoluteString();
}

void DocumentInbox::reportFailure(const std::string& path, const std::string& reason) {
    logLine("Document not received (%s): %s", reason.c_str(), escapedForLog(path).c_str());
    const std::string name = FileManager::displayName(FileManager::lastPathComponent(path));
    auto alert = std::make_shared<AlertView>(kNotReceivedTitle, name + "\n" + reason + ".",
                                             std::weak_ptr<AlertViewDelegate>(), "Ok");
    alert->show();
}

std::optional<std::string> DocumentInbox::inboxFile(const std::string& address) {
    auto url = URL::parse(address);
    if (!url || !url->isFileURL() || !url->host().empty()) return std::nullopt;
    const std::string path = url->path();
    const std::string name = FileManager::lastPathComponent(path);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // Exactly the container's inbox, compared as written: no "..", no other folder named Inbox.
    if (FileManager::deletingLastPathComponent(path) != AppContainer::inbox()) return std::nullopt;
    // Any "." or ".." segment refuses the path, even when its parent reads as the inbox.
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) return std::nullopt;
    return path;
}

std::optional<std::string> DocumentInbox::moveToDocuments(const std::string& inboxPath) {
    const std::string documents = AppContainer::documents();
    const std::string target =
        FileManager::join(documents, freeName(documents, FileManager::lastPathComponent(inboxPath)));
    std::string error;
    // On failure the file stays in the inbox.
    if (!FileManager::move(inboxPath, target, &error)) {
        reportFailure(inboxPath, "It cannot be moved into Documents: " + error);
        return std::nullopt;
    }
    return target;
}

void DocumentInbox::removeInboxIfEmpty() {
    const std::string inbox = AppContainer::inbox();
    if (!FileManager::isDirectory(inbox)) return;
    if (!FileManager::contentsOfDirectory(inbox).empty()) return;
    FileManager::remove(inbox);
}

void DocumentInbox::handOver(const std::vector<std::string>& arguments) {
    AppDelegate& app = AppDelegate::sharedInstance();
    for (const std::string& argument : arguments) {
        std::string path;
        // The file: prefix matches in any letter case; an address that does not parse is skipped
        // without a message.
        if (asciiLower(argument).rfind("file:", 0) == 0) {
            auto url = URL::parse(argument);
            if (!url) continue;
            path = url->path();
        } else if (!argument.empty() && argument[0] == '/') {
            path = argument;
        }
        // Relative names, links and file addresses whose path came out empty are left for openURL
        // to interpret.
        if (path.empty()) {
            app.openURL(argument);
            continue;
        }
        if (auto received = receive(path)) app.openURL(*received);
    }
}

}  // namespace tdl
