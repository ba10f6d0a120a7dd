/*
 * Manages file downloads: it picks the download folder from the installation and system version,
 * moves earlier downloads between the caches and Documents folders, and clears stale partial files
 * from the temporary folder before any transfer starts. A new address is first probed with a
 * URLConnection whose response gives the final URL, suggested name and length; from these come a
 * unique destination in saveTo_ and a temporary part path. startTransfer then runs a resumable
 * HttpRequest. contentArray_ pairs each request with its progress view and is the shared record
 * that name choice and part cleanup consult. Request callbacks rename, finish or fail the transfer
 * and reread the folder.
 */
#include "downloads/DlMan.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpHeaderValue.h"
#include "platform/net/HttpServer.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLResponse.h"

namespace tdl {

namespace {

// The folder chosen by the instance being built, readable through topFolder without the instance;
// it is emptied when the instance is retired or reset.
std::string& topFolderPath() {
    static std::string path;
    return path;
}

// When appPath exists, downloads go to downloadsPath and migrateDownloads does nothing;
// setSystemWideInstallation replaces both paths at once.
struct SystemWideInstallation {
    std::string appPath = "/Applications/TarskDL.app";
    std::string downloadsPath = "/var/mobile/Media/Downloads";
};

SystemWideInstallation& systemWide() {
    static SystemWideInstallation paths;
    return paths;
}

// Numeric comparison of dotted version texts ("5.0" < "5.0.1" < "5.1").
int compareVersions(const std::string& a, const std::string& b) {
    // Missing segments and non-digit characters count as 0, so "5" equals "5.0". Trace of ("5.0",
    // "5.0.1"): 5 = 5, 0 = 0, then a is used up and gives 0 against 1, so the result is -1.
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        long x = 0, y = 0;
        while (i < a.size() && a[i] != '.')
            x = x * 10 + (std::isdigit(static_cast<unsigned char>(a[i])) ? a[i] - '0' : 0), ++i;
        while (j < b.size() && b[j] != '.')
            y = y * 10 + (std::isdigit(static_cast<unsigned char>(b[j])) ? b[j] - '0' : 0), ++j;
        if (x != y) return x < y ? -1 : 1;
        // Steps past the dot, or past the end; the loop tests both indexes against the sizes, so
        // going one beyond is harmless.
        ++i, ++j;
    }
    return 0;
}

// The extension rule: text after the last "." (empty without one).
std::string extensionOf(const std::string& name) {
    // "a.tar.gz" gives "gz" and "README" gives "".
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void removeAll(std::string& text, const std::string& what) {
    // An empty needle would be found at the same index forever, so it is refused.
    if (what.empty()) return;
    // The search resumes at the erase point, so text joined by an erase is searched again.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

bool isUtf8Continuation(char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so a cut that avoids them falls at a
    // character's start.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string sourcePathFor(const std::string& temp) {
    // Beside each part sits a file holding the address the part came from; startTransfer compares
    // it, and requestFinished and the sweep remove it.
    return temp + ".source";
}

// Queued or running: its destination and temporary file are spoken for.
bool isLive(const HttpRequest& request) {
    // A request in any other state no longer holds its paths, so another transfer may use them.
    auto state = request.state();
    return state == HttpRequest::State::Created || state == HttpRequest::State::Queued ||
           state == HttpRequest::State::Running;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

Singleton<DlMan>& DlMan::holder() {
    // The made hook runs after the instance is in place. The retire hook detaches the old manager
    // from its transfers, notifications and server.
    static Singleton<DlMan> s({
        // The file server and the first read may reach the manager again while
        // it is being set up (it is already in place by then).
        .made =
            [](DlMan& manager) {
                manager.initializeFileServer();
                manager.reloadMyData();
            },
        .retire =
            [](DlMan& old) {
                for (auto& entry : old.contentArray_) {
                    // Callbacks are dropped before the cancel, so that cancelling cannot run
                    // requestFailed or the other handlers on the manager being retired.
                    entry.request->onFailed = nullptr;
                    entry.request->onFinished = nullptr;
                    entry.request->onResponseHeaders = nullptr;
                    entry.request->clearDelegatesAndCancel();
                }
                old.contentArray_.clear();
                NotificationCenter::defaultCenter().removeObserver(&old);
                if (old.httpServer_) old.httpServer_->stop();
                // topFolder reads empty until a new instance chooses its folder.
                topFolderPath().clear();
            },
    });
    return s;
}

std::shared_ptr<DlMan> DlMan::sharedInstance() {
    return holder().get();
}

void DlMan::resetSharedInstance() {
    holder().reset();
    topFolderPath().clear();
}

const std::string& DlMan::topFolder() {
    return topFolderPath();
}

void DlMan::setSystemWideInstallation(std::string appPath, std::string downloadsPath) {
    systemWide() = SystemWideInstallation{std::move(appPath), std::move(downloadsPath)};
}

std::function<std::shared_ptr<ViewController>()>& DlMan::applicationCenter() {
    static std::function<std::shared_ptr<ViewController>()> hook;
    return hook;
}

std::function<void()>& DlMan::serverAddressChanged() {
    static std::function<void()> hook;
    return hook;
}

DlMan::DlMan() : TableViewController(TableViewStyle::Plain) {
    // The folder is chosen before migration and the sweep runs while contentArray_ is empty, so no
    // live transfer can hold a swept file.
    setUpScreen();
    contentArray_.clear();
    dirStack_.clear();
    chooseDownloadFolder();
    migrateDownloads();
    sweepHeldParts();
    // The file server starts and the folder is read once the shared
    // instance exists (sharedInstance), since both refer back to it.
}

DlMan::~DlMan() = default;

void DlMan::chooseDownloadFolder() {
    // For version "5.0" the caches Documents folder is chosen. "5.0.1" is not below "5.0.1", so it
    // gets the app's Documents folder, as does any other version outside that range.
    const std::string version = Device::current().systemVersion();
    std::string folder;
    if (FileManager::exists(systemWide().appPath))
        folder = systemWide().downloadsPath;
    else if (compareVersions(version, "5.0") >= 0 && compareVersions(version, "5.0.1") < 0)
        folder = FileManager::join(AppContainer::caches(), "Documents");
    else
        folder = AppContainer::documents();
    saveTo_ = folder;
    topFolderPath() = folder;
}

// Only the version window used by chooseDownloadFolder selects the direction. Inside it, Documents
// entries move into the caches folder; otherwise caches entries move back to Documents and each is
// marked to be left out of backups. The first failed move stops the loop, leaving the rest where
// they were.
void DlMan::migrateDownloads() {
    if (FileManager::exists(systemWide().appPath)) return;
    const std::string version = Device::current().systemVersion();
    const std::string cachesDocuments = FileManager::join(AppContainer::caches(), "Documents");
    const std::string documents = AppContainer::documents();
    if (compareVersions(version, "5.0") >= 0 && compareVersions(version, "5.0.1") < 0) {
        if (!FileManager::exists(cachesDocuments)) FileManager::createDirectory(cachesDocuments, true);
        if (!FileManager::isDirectory(documents)) return;
        for (const std::string& name : FileManager::contentsOfDirectory(documents))
            if (!FileManager::move(FileManager::join(documents, name),
                                   FileManager::join(cachesDocuments, name)))
                return;
        return;
    }
    if (!FileManager::exists(cachesDocuments)) return;
    for (const std::string& name : FileManager::contentsOfDirectory(cachesDocuments)) {
        const std::string to = FileManager::join(documents, name);
        if (!FileManager::move(FileManager::join(cachesDocuments, name), to)) return;
        addSkipBackupAttributeToItemAtURL(to);
    }
    // This is reached only when every move succeeded, so the caches folder is never removed while
    // entries remain in it.
    FileManager::remove(cachesDocuments);
}

// ---------------------------------------------------------------------------
// Names

std::string DlMan::cleanFileName(const std::string& name) {
    // Cleaned first (folder part, control characters, invalid UTF-8, leading
    // dots), so that the cut below measures the name as it will be and falls
    // between characters.
    std::string s = URLResponse::cleanFilename(name);
    // Worked case: a name one byte too long ending "__.mp4" gets keepFrom at the first "_" before
    // the dot, and excess 1. One byte of the stem before it is dropped, or more if that byte ends
    // a multibyte character.
    if (s.size() > URLResponse::kMaxFilenameBytes) {
        // Keep the end (the extension and the underscores the name rule
        // adds) and shorten what comes before it, so that every step of the
        // rule still gives a new name.
        size_t keepFrom = s.rfind('.');
        if (keepFrom == std::string::npos) keepFrom = s.size();
        while (keepFrom > 0 && s[keepFrom - 1] == '_') --keepFrom;
        size_t excess = s.size() - URLResponse::kMaxFilenameBytes;
        // When the protected end alone exceeds the limit, nothing is cut here and only
        // sanitizeFilename is applied.
        if (excess <= keepFrom) {
            size_t cut = keepFrom - excess;
            while (cut > 0 && isUtf8Continuation(s[cut])) --cut;
            s = s.substr(0, cut) + s.substr(keepFrom);
        }
    }
    return URLResponse::sanitizeFilename(s);
}

std::string DlMan::uniqueName(const std::string& name, const HttpRequest* except) const {
    // except names a transfer whose own destination should not count as taken, so a transfer being
    // renamed does not collide with itself.
    return uniqueNameIn(saveTo_, name, except);
}

std::string DlMan::uniqueNameIn(const std::string& folder, const std::string& name,
                                const HttpRequest* except) const {
    // A name is taken when anything exists at the path, or when another live transfer will write
    // there.
    auto taken = [&](const std::string& candidate) {
        const std::string path = FileManager::join(folder, candidate);
        if (FileManager::attributes(path)) return true;
        for (const auto& entry : contentArray_) {
            const HttpRequest& r = *entry.request;
            if (&r != except && isLive(r) && r.downloadDestinationPath() == path) return true;
        }
        return false;
    };
    std::string candidate = cleanFileName(name);
    // Bounded: every step adds one character, and names stop at 255 bytes.
    for (int step = 0; step < 300 && taken(candidate); ++step) candidate = nextNameByRule(candidate);
    return candidate;
}

// "movie.mp4" becomes "movie_.mp4", then "movie__.mp4". Every occurrence of ".ext" is removed, so
// "a.mp4.mp4" becomes "a_.mp4".
std::string DlMan::nextNameByRule(const std::string& name) {
    std::string candidate = name;
    std::string ext = extensionOf(candidate);
    removeAll(candidate, "." + ext);
    candidate += "_." + ext;
    return cleanFileName(candidate);
}

bool DlMan::isHeldByLiveTransfer(const std::string& temp) const {
    // The scan is linear over contentArray_; a retry and a newer transfer can share a temporary
    // path.
    for (const auto& entry : contentArray_)
        if (isLive(*entry.request) && entry.request->temporaryFileDownloadPath() == temp) return true;
    return false;
}

void DlMan::removeHeldPart(HttpRequest& request) {
    const std::string& temp = request.temporaryFileDownloadPath();
    // A part still used by a live transfer, possibly another entry with the same temp path, is
    // left alone.
    if (temp.empty() || isHeldByLiveTransfer(temp)) return;
    request.removeTemporaryDownloadFile();
    FileManager::remove(sourcePathFor(temp));
}

void DlMan::forgetAddressWithoutPart(const HttpRequest& request) {
    const std::string& temp = request.temporaryFileDownloadPath();
    // The address and validator files matter only while a part exists. They are kept while a live
    // transfer may still create the part.
    if (temp.empty() || FileManager::exists(temp) || isHeldByLiveTransfer(temp)) return;
    FileManager::remove(sourcePathFor(temp));
    FileManager::remove(HttpRequest::validatorPath(temp));
}

// Address and validator files in tmp whose part is missing, or is a folder, are removed. A part
// expires only through its address file, and only when neither it nor that file changed within
// kHeldPartLifetimeSeconds; then it goes with its validator and address.
void DlMan::sweepHeldParts() {
    const std::string folder = AppContainer::tmp();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The suffixes come from the path functions applied to an empty path, so they match
    // sourcePathFor and validatorPath.
    const std::string sourceSuffix = sourcePathFor("");
    const std::string validatorSuffix = HttpRequest::validatorPath("");
    for (const auto& entry : FileManager::entriesOfDirectory(folder, false)) {
        if (entry.isDirectory) continue;
        const bool isSource = entry.name.ends_with(sourceSuffix);
        if (!isSource && !entry.name.ends_with(validatorSuffix)) continue;
        const std::string path = FileManager::join(folder, entry.name);
        const std::string part =
            path.substr(0, path.size() - (isSource ? sourceSuffix : validatorSuffix).size());
        auto held = FileManager::attributes(part);
        if (!held || held->isDirectory) {
            FileManager::remove(path);
            continue;
        }
        // Every start of a transfer writes the address again, every byte the part.
        if (!isSource ||
            now - std::max(held->modificationDate, entry.modificationDate) < kHeldPartLifetimeSeconds)
            continue;
        logLine("download: removed a partial file that no transfer has continued for %d days: %s",
                static_cast<int>(kHeldPartLifetimeSeconds / (24 * 3600)),
                escapedForLog(FileManager::lastPathComponent(part)).c_str());
        FileManager::remove(part);
        FileManager::remove(HttpRequest::validatorPath(part));
        FileManager::remove(path);
    }
}

// ---------------------------------------------------------------------------
// Adding transfers

bool DlMan::addDownload(const std::string& address, const std::string& name) {
    (void)name;  // the server's answer names the file
    auto url = URL::parse(address);
    // Unparsable, opaque (such as "mailto:...") and hostless addresses are refused before any
    // connection is made.
    if (!url || url->isOpaque() || url->host().empty()) return false;
    // A weak pointer means a response arriving after the manager is gone is dropped.
    std::weak_ptr<DlMan> weak = std::static_pointer_cast<DlMan>(shared_from_this());
    URLConnection::start(url->absoluteString(), 60,
                         [weak](URLConnection& connection, const URLResponse& response) {
                             if (auto self = weak.lock())
                                 self->connectionDidReceiveResponse(connection, response);
                         });
    return true;
}

void DlMan::connectionDidReceiveResponse(URLConnection& connection, const URLResponse& response) {
    // The connection only probes for the final URL, suggested name and length; the data is fetched
    // by a new HttpRequest.
    connection.cancel();
    const std::string name = uniqueName(response.suggestedFilename());
    if (name.empty()) return;
    std::string host;
    if (auto url = URL::parse(response.url())) host = url->host();
    // "cdn.example.com" gives the prefix "examplecom", "a.b" gives "ab", and a host without dots
    // is used whole.
    std::string prefix = host;
    auto lastDot = host.rfind('.');
    if (lastDot != std::string::npos) {
        auto before = host.rfind('.', lastDot - 1);
        std::string secondLast = host.substr(before == std::string::npos ? 0 : before + 1,
                                             lastDot - (before == std::string::npos ? 0 : before + 1));
        prefix = secondLast + host.substr(lastDot + 1);
    }
    char length[32];
    // The temporary name joins the prefix, the expected length with "_", and the unique name, for
    // example "examplecom1048576_file.zip". A later fetch of the same name and length from that
    // host reaches the same part and can resume it.
    std::snprintf(length, sizeof length, "%lld_", static_cast<long long>(response.expectedContentLength()));
    const std::string temp = FileManager::join(AppContainer::tmp(), cleanFileName(prefix + length + name));
    startTransfer(response.url(), name, temp);
    reloadTable();
}

void DlMan::addDownloadWithNSURL(const std::string& url, const std::string& name) {
    auto parsed = URL::parse(url);
    if (!parsed) return;
    const std::string unique = uniqueName(name);
    // The temp path uses the unique name computed here; the three-argument form computes its own
    // unique name for the destination.
    const std::string temp = FileManager::join(AppContainer::tmp(), cleanFileName(parsed->host() + unique));
    addDownloadWithNSURL(url, name, temp);
}

void DlMan::addDownloadWithNSURL(const std::string& url, const std::string& name, const std::string& temp) {
    const std::string unique = uniqueName(name);
    // An empty name or address starts nothing and adds no entry.
    if (unique.empty() || url.empty()) return;
    startTransfer(url, unique, temp);
}

std::shared_ptr<JRColoredProgressView> DlMan::makeProgressView(const std::string& name) const {
    auto progress = std::make_shared<JRColoredProgressView>(Rect{});
    progress->setName(name);
    progress->setPl(kStartingText);
    return progress;
}

void DlMan::startTransfer(const std::string& url, const std::string& uniqueName,
                          const std::string& requestedTemp) {
    // Two live transfers never share a temporary file (a retry passes the
    // path that a newer transfer of the same name may have taken meanwhile):
    // the later one takes a numbered variant.
    std::string temp = requestedTemp;
    // If "x" is held, "x-2" is tried, then "x-3", until one is free.
    for (int n = 2; isHeldByLiveTransfer(temp); ++n) temp = requestedTemp + "-" + std::to_string(n);
    // A held part is continued only for the address it came from: two files
    // of one name from one host share a temporary path. No live transfer
    // owns this one, so a part of another address can go.
    const std::string source = sourcePathFor(temp);
    auto heldSource = FileManager::readFile(source);
    // An existing part with no recorded address, or another address, is removed with its
    // validator, so it is never resumed with bytes from a different address.
    if (FileManager::exists(temp) && (!heldSource || *heldSource != url)) {
        FileManager::remove(temp);
        FileManager::remove(HttpRequest::validatorPath(temp));
    }
    // The address is recorded before the request starts, so the sweep and a later retry can check
    // the part against it.
    FileManager::writeFile(source, url);

    auto request = HttpRequest::create(url);
    request->setTimeOutSeconds(60);
    request->setShouldContinueWhenAppEntersBackground(true);
    request->setUseKeychainPersistence(true);
    request->setShouldPresentAuthenticationDialog(true);
    request->setShouldRedirect(true);
    request->setDownloadDestinationPath(FileManager::join(saveTo_, uniqueName));
    request->setTemporaryFileDownloadPath(temp);
    request->setAllowResumeForFileDownloads(true);
    auto progress = makeProgressView(uniqueName);
    request->setDownloadProgressDelegate(progress);
    std::weak_ptr<DlMan> weak = std::static_pointer_cast<DlMan>(shared_from_this());
    // Each callback holds a weak pointer: once the manager is gone they do nothing, and the
    // destination hook returns an empty path.
    request->onResponseHeaders = [weak](HttpRequest& r, const HttpHeaders& headers) {
        if (auto self = weak.lock()) self->requestReceivedResponseHeaders(r, headers);
    };
    request->onFinished = [weak](HttpRequest& r) {
        if (auto self = weak.lock()) self->requestFinished(r);
    };
    request->onFailed = [weak](HttpRequest& r) {
        if (auto self = weak.lock()) self->requestFailed(r);
    };
    request->onDestinationTaken = [weak](HttpRequest& r) {
        auto self = weak.lock();
        return self ? self->requestDestinationTaken(r) : std::string();
    };
    // The entry is added before the request starts (state Created counts as live), so name choice
    // and part checks already see its paths.
    contentArray_.push_back(TransferEntry{request, progress});
    request->startAsynchronous();
}

TransferEntry* DlMan::entryFor(const HttpRequest& request) {
    for (auto& entry : contentArray_)
        if (entry.request.get() == &request) return &entry;
    return nullptr;
}

void DlMan::reloadTable() {
    if (isViewLoaded()) tableView()->reloadData();
}

// ---------------------------------------------------------------------------
// The download client's callbacks

void DlMan::requestReceivedResponseHeaders(HttpRequest& request, const HttpHeaders& headers) {
    auto disposition = headers.find("Content-Disposition");
    if (disposition != headers.end()) {
        const std::string& value = disposition->second;
        const std::string current = FileManager::lastPathComponent(request.downloadDestinationPath());
        auto named = HttpHeaderValue::parameter(value, "filename");
        // Renames only when the header value does not already contain the current name (case
        // ignored) and has a filename parameter. With current "file.zip" and
        // filename="report.pdf", the destination becomes saveTo_ joined with a unique
        // "report.pdf".
        if (asciiLower(value).find(asciiLower(current)) == std::string::npos && named) {
            std::string f = *named;
            // A literal "null" filename keeps the current name.
            if (f == "null") {
                f = current;
            } else {
                // Folder parts written with either slash are dropped before cleaning.
                auto slash = f.find_last_of("/\\");
                if (slash != std::string::npos) f = f.substr(slash + 1);
                f = cleanFileName(f);
                if (f.empty() || f == "." || f == "..") f = current;
            }
            // Quotes are removed after cleaning; a name made only of quotes falls back to the
            // current name.
            removeAll(f, "\"");
            if (f.empty()) f = current;
            // The request itself is excepted, so its present destination does not make the new
            // name look taken.
            f = uniqueName(f, &request);
            if (auto* entry = entryFor(request)) entry->progress->setName(f);
            request.setDownloadDestinationPath(FileManager::join(saveTo_, f));
        }
    }
    reloadTable();
}

bool DlMan::isShortTransfer(const HttpHeaders& headers, const std::string& path) {
    int64_t announced = 0;
    auto length = headers.find("Content-Length");
    if (length != headers.end()) {
        // A missing or unparsable Content-Length counts as 0, so the transfer is then never judged
        // short.
        std::string_view text = trimWhitespace(length->second);
        if (std::from_chars(text.data(), text.data() + text.size(), announced).ec != std::errc())
            announced = 0;
    }
    int64_t size = 0;
    if (auto attributes = FileManager::attributes(path)) size = static_cast<int64_t>(attributes->size);
    // Short means the announced length exceeds the size on disk by more than kShortTransferSlack;
    // a missing file counts as size 0.
    return announced - size > kShortTransferSlack;
}

std::string DlMan::requestDestinationTaken(HttpRequest& request) {
    // Something took the name while the transfer ran (an upload, a rename,
    // an unzip): the file goes beside it, in the same folder, by the name rule.
    const std::string& taken = request.downloadDestinationPath();
    const std::string folder = FileManager::deletingLastPathComponent(taken);
    // The request is excepted so that its own destination is not counted twice among the taken
    // names.
    const std::string name = uniqueNameIn(folder, FileManager::lastPathComponent(taken), &request);
    if (name.empty()) return {};
    if (auto* entry = entryFor(request)) entry->progress->setName(name);
    return FileManager::join(folder, name);
}

void DlMan::requestFinished(HttpRequest& request) {
    // The held part is the file now: what kept its address goes with it.
    FileManager::remove(sourcePathFor(request.temporaryFileDownloadPath()));
    const std::string destination = request.downloadDestinationPath();
    // A file shorter than announced gets a timeout error, yet it is still marked for backup
    // exclusion and the folder is still reread.
    if (isShortTransfer(request.responseHeaders(), destination)) request.failWithError(HttpError::timedOut());
    addSkipBackupAttributeToItemAtURL(destination);
    reloadMyData();
}

void DlMan::requestFailed(HttpRequest& request) {
    // A cancelled transfer never wrote its destination: whatever is there
    // belongs to someone else, and its own part stays in its temporary file.
    bool cancelled = request.isCancelled() || (request.error() && request.error()->isCancelled());
    if (!cancelled) {
        // Only real failures replace the shown name with the failed text; a cancelled row keeps
        // its name.
        if (auto* entry = entryFor(request)) entry->progress->setName(kFailedText);
    }
    // A part that stopped for the disk's free space is what took it: it goes,
    // so that nothing is left filling the disk.
    if (request.error() && request.error()->is(HttpErrorCode::NotEnoughSpace)) removeHeldPart(request);
    // This runs for every failure, so address and validator files without a part are removed at
    // once.
    forgetAddressWithoutPart(request);
    reloadMyData();
}

bool DlMan::addSkipBackupAttributeToItemAtURL(const std::string& path) {
    // The boolean result of setting the backup-exclusion attribute is returned; the callers in
    // this file ignore it.
    return FileManager::setExtendedAttribute(path, "user.com.apple.MobileBackup", std::string(1, '\1'));
}

}  // namespace tdl
