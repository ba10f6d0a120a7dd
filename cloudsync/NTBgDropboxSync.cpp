/*
 * Mirrors the Documents folder and the root of the linked cloud-storage folder one step at a time.
 * Each step lists "/" and compares the remote files with the local files marked as under sync. It
 * then starts at most one task: an upload, a download, a remote or local delete, or a remote
 * rename. Each task's success schedules the next listing through stepComplete, and a listing that
 * finds both sides alike ends the run as a success. A last-sync list of names, tied to the
 * account, tells a file deleted on one side from a file new on the other. The single running
 * instance lives in holder(), and every end drops it, detaches the client and, if local files
 * changed, posts kUpdatedNotification.
 */
#include "cloudsync/NTBgDropboxSync.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/CloudStorageClient.h"
#include "platform/services/CloudStorageSession.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

// The service compares names without regard to case; so does the sync.
std::string folded(const std::string& name) {
    // Names are first normalized to NFC, then case-folded. When normalizing fails, as on invalid
    // UTF-8, the raw name is returned unfolded.
    gchar* normal = g_utf8_normalize(name.c_str(), static_cast<gssize>(name.size()), G_NORMALIZE_NFC);
    if (!normal) return name;
    gchar* f = g_utf8_casefold(normal, -1);
    std::string text(f);
    g_free(f);
    g_free(normal);
    return text;
}

// A remote name the sync may mirror in the Documents folder: one plain,
// visible file name.
bool takesPart(const std::string& name) {
    // Rejects empty names, hidden names starting with '.', names holding either slash, and names
    // that are not valid UTF-8.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && g_utf8_validate(name.c_str(), -1, nullptr);
}

std::string documentsPath(const std::string& name) {
    return FileManager::join(AppContainer::documents(), name);
}

// The date as the user's locale writes it, for the log.
std::string describeDate(double secondsSince1970) {
    // The date is cut to whole seconds. If GLib cannot build it, the raw number is logged instead.
    GDateTime* utc = g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(secondsSince1970)));
    if (!utc) return std::to_string(secondsSince1970);
    GDateTime* local = g_date_time_to_local(utc);
    // "%c" is the locale's preferred date and time. UTC is used when the conversion to local time
    // failed.
    gchar* text = g_date_time_format(local ? local : utc, "%c");
    std::string out = text ? text : "";
    g_free(text);
    if (local) g_date_time_unref(local);
    g_date_time_unref(utc);
    return out;
}

// Returns null both without a session and with an unlinked one. start and startup both require a
// linked session.
std::shared_ptr<CloudStorageSession> linkedSession() {
    auto session = CloudStorageSession::sharedSession();
    return session && session->isLinked() ? session : nullptr;
}

}  // namespace

// --- class operations ---

void NTBgDropboxSync::start() {
    // The account is checked before i(), so without a linked account no instance is created.
    if (!linkedSession()) return;
    i()->startup();
}

void NTBgDropboxSync::forceStopIfRunning() {
    // peek does not create an instance, so with nothing running this does nothing.
    if (auto sync = holder().peek()) sync->internalShutdownForced();
}

void NTBgDropboxSync::clearLastSyncData() {
    // Goes through i(), which creates the shared instance when none exists.
    i()->lastSyncClear();
}

Singleton<NTBgDropboxSync>& NTBgDropboxSync::holder() {
    // An instance that the holder retires while it still has a client is shut down as a forced
    // stop.
    static Singleton<NTBgDropboxSync> s({.retire = [](NTBgDropboxSync& sync) {
        if (sync.client_) sync.internalShutdownForced();
    }});
    return s;
}

std::shared_ptr<NTBgDropboxSync> NTBgDropboxSync::i() {
    return holder().get();
}

std::shared_ptr<NTBgDropboxSync> NTBgDropboxSync::runningInstance() {
    return holder().peek();
}

void NTBgDropboxSync::resetSharedInstance() {
    holder().reset();
}

// Cancels a pending step and detaches the delegate, so no callback reaches the destroyed object.
NTBgDropboxSync::~NTBgDropboxSync() {
    if (nextStep_) nextStep_->invalidate();
    if (client_) client_->setDelegate({});
}

// --- start and steps ---

void NTBgDropboxSync::startup() {
    // A start while a run holds a client is ignored, so only one run goes at a time.
    if (client_) return;
    auto session = linkedSession();
    if (!session) return;
    // account_ tags the stored last-sync list, so a list stored under another account is not used.
    account_ = md5(session->accountId().value_or(""));
    anyLocalChanges_ = false;
    showWorking();
    client_ = CloudStorageClient::create(session);
    // The delegate is held weakly, so the client does not keep the sync alive.
    client_->setDelegate(weak_from_this());
    client_->loadMetadata("/");
}

void NTBgDropboxSync::loadedMetadata(CloudStorageClient& client, const CloudStorageMetadata& metadata) {
    if (!isCurrent(client)) return;
    std::map<std::string, double> dates;
    std::map<std::string, std::string> revs;
    // remoteNames_ records every remote entry, folders and hidden names included, by folded name.
    // uniqueName uses it to avoid every name already in use remotely.
    remoteNames_.clear();
    for (const auto& entry : metadata.contents) {
        std::string name = noSlash(entry.path);
        remoteNames_[folded(name)] = name;
        if (entry.isDirectory) continue;
        // Hidden names stay out, as they do locally; anything that is not one
        // plain name could not be mirrored in the Documents folder.
        if (!takesPart(name) || name == "." || name == "..") continue;
        dates[name] = entry.lastModifiedDate;
        revs[name] = entry.rev;
    }
    // A true result means no task was needed, so the run ends as a success.
    if (syncStepWithRemoteFiles(dates, revs)) internalShutdownSuccess();
}

std::optional<std::map<std::string, double>> NTBgDropboxSync::getLocalStatus() const {
    const std::string folder = AppContainer::documents();
    std::string error;
    // A read error yields nullopt, not an empty map, so the caller can tell failure from an empty
    // folder.
    auto names = FileManager::contentsOfDirectory(folder, &error);
    if (!error.empty()) {
        logLine("Sync: the Documents folder cannot be read: %s", error.c_str());
        return std::nullopt;
    }
    const auto& defaults = UserDefaults::standard();
    std::map<std::string, double> status;
    for (const auto& name : names) {
        if (name.empty() || name[0] == '.') continue;
        auto attributes = FileManager::attributes(FileManager::join(folder, name));
        // Folders, hidden names and files that cannot be read take no part.
        if (!attributes || attributes->isDirectory) continue;
        // Only files whose md5(name) flag is set count as under sync. loadedFile sets this flag
        // for each downloaded file.
        if (!defaults.boolForKey(md5(name))) continue;
        status[name] = attributes->modificationDate;
    }
    return status;
}

bool NTBgDropboxSync::syncStepWithRemoteFiles(const std::map<std::string, double>& remoteDates,
                                              const std::map<std::string, std::string>& remoteRevs) {
    auto local = getLocalStatus();
    UserDefaults::standard().synchronize();
    // A listing that failed ends the run as a failure.
    if (!local) {
        // An empty listing in its place would delete every known file remotely.
        internalShutdownFailed();
        return false;
    }
    // Both sides by folded name: the service treats "A.txt" and "a.txt" as one file.
    std::map<std::string, std::string> localNames, remoteNames;
    for (const auto& [name, date] : *local) localNames[folded(name)] = name;
    for (const auto& [name, date] : remoteDates) remoteNames[folded(name)] = name;
    std::set<std::string> keys;
    for (const auto& [key, name] : localNames) keys.insert(key);
    for (const auto& [key, name] : remoteNames) keys.insert(key);

    // A missing or empty rev gives nullopt, which uploads the file as new instead of overwriting a
    // given revision.
    auto revOf = [&](const std::string& remoteName) -> std::optional<std::string> {
        auto it = remoteRevs.find(remoteName);
        if (it == remoteRevs.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    // Keys run in sorted order of their folded names. The first key that needs work starts its
    // task and returns, so each step runs at most one task.
    for (const auto& key : keys) {
        auto l = localNames.find(key);
        auto r = remoteNames.find(key);
        if (l != localNames.end() && r != remoteNames.end()) {
            double localDate = local->at(l->second);
            double remoteDate = remoteDates.at(r->second);
            // Dates within kSameDateTolerance count as equal. After an upload or download both
            // dates are set to the remote one, so the next step passes over the file.
            if (std::fabs(localDate - remoteDate) < kSameDateTolerance) continue;
            if (localDate > remoteDate) {
                startTaskUpload(l->second, revOf(r->second));
            } else {
                // The download goes to the local spelling. Example: local "a.txt" and remote
                // "A.txt" are written over a.txt, not beside it.
                downloading_ = l->second;
                startTaskDownload(r->second);
            }
            return false;
        }
        if (r != remoteNames.end()) {
            const std::string& name = r->second;
            // A remote file known at the last sync but now missing locally was deleted locally, so
            // it is removed from the list and deleted remotely.
            if (lastSyncExists(name)) {
                lastSyncRemove(name);
                startTaskRemoteDelete(name);
            } else if (FileManager::attributes(documentsPath(name)) ||
                       FileManager::exists(documentsPath(name))) {
                // Something not under sync has this name locally: it stays, and
                // the remote file comes down beside it under a name of its own.
                startTaskRemoteRename(name, uniqueName(name));
            } else {
                // A remote file that is new to this device is downloaded under its remote name.
                downloading_ = name;
                startTaskDownload(name);
            }
            return false;
        }
        const std::string& name = l->second;
        // A local file known at the last sync but missing remotely was deleted remotely, so it is
        // deleted here too. Any other local file is uploaded as new.
        if (lastSyncExists(name)) {
            lastSyncRemove(name);
            startTaskLocalDelete(name);
        } else {
            startTaskUpload(name, std::nullopt);
        }
        return false;
    }
    // Reached only when every key matched in date.
    return true;
}

std::string NTBgDropboxSync::noSlash(const std::string& path) {
    // Strips leading and trailing slashes: "/dir/a.txt/" gives "dir/a.txt", and "/" gives "".
    size_t begin = path.find_first_not_of('/');
    if (begin == std::string::npos) return "";
    size_t end = path.find_last_not_of('/');
    return path.substr(begin, end - begin + 1);
}

std::string NTBgDropboxSync::uniqueName(const std::string& name) const {
    std::set<std::string> taken;
    // Every local name counts as taken, including files not under sync, as does every remote name,
    // all compared folded.
    for (const auto& local : FileManager::contentsOfDirectory(AppContainer::documents()))
        taken.insert(folded(local));
    for (const auto& [key, remote] : remoteNames_) taken.insert(key);
    std::string ext = FileManager::pathExtension(name);
    std::string stem = ext.empty() ? name : FileManager::deletingPathExtension(name);
    std::string candidate = name;
    // The way the program names a second download of a name: "_" before the extension.
    while (taken.count(folded(candidate))) {
        stem += "_";
        candidate = ext.empty() ? stem : stem + "." + ext;
    }
    return candidate;
}

void NTBgDropboxSync::stepComplete() {
    // Only one pending step exists: a newer completion replaces an older one.
    if (nextStep_) nextStep_->invalidate();
    // The closure captures the sync weakly, so a pending step does not keep it alive. Once the run
    // has ended and client_ is gone, the step does nothing.
    nextStep_ = performAfter(kStepDelay, [w = weak_from_this()] {
        auto self = w.lock();
        if (!self) return;
        self->nextStep_.reset();  // fired: an end need not cancel it
        if (self->client_) self->client_->loadMetadata("/");
    });
}

// --- tasks ---

void NTBgDropboxSync::startTaskUpload(const std::string& name, const std::optional<std::string>& rev) {
    logLine("Sync: Uploading file %s, %s", name.c_str(), rev ? "overwriting" : "new");
    client_->uploadFile(name, "/", rev, documentsPath(name));
}

void NTBgDropboxSync::startTaskDownload(const std::string& name) {
    logLine("Sync: Downloading file %s", name.c_str());
    // The caller sets downloading_ to the local target. When it is empty, the remote name is the
    // target.
    if (downloading_.empty()) downloading_ = name;
    // The sync flag is set once the file has arrived: a failed download must
    // leave nothing marked that the next sync would upload over the remote file.
    client_->loadFile("/" + name, documentsPath(downloading_));
}

void NTBgDropboxSync::startTaskRemoteDelete(const std::string& name) {
    logLine("Sync: Deleting remote file %s", name.c_str());
    client_->deletePath("/" + name);
}

void NTBgDropboxSync::startTaskLocalDelete(const std::string& name) {
    logLine("Sync: Deleting local file %s", name.c_str());
    // The local delete finishes at once, so it schedules the next step itself and marks a local
    // change.
    FileManager::remove(documentsPath(name));
    anyLocalChanges_ = true;
    stepComplete();
}

void NTBgDropboxSync::startTaskRemoteRename(const std::string& name, const std::string& newName) {
    logLine("Sync: Renaming remote file %s to %s (a local file not under sync has its name)", name.c_str(),
            newName.c_str());
    // The next listing sees the new name, which no local file has, and downloads it as a new
    // remote file.
    client_->moveFrom("/" + name, "/" + newName);
}

void NTBgDropboxSync::uploadedFile(CloudStorageClient& client, const std::string&,
                                   const std::string& sourcePath, const CloudStorageMetadata& metadata) {
    if (!isCurrent(client)) return;
    // The next step then finds both sides in step.
    FileManager::setModificationDate(sourcePath, metadata.lastModifiedDate);
    stepComplete();
}

void NTBgDropboxSync::loadedFile(CloudStorageClient& client, const std::string& localPath,
                                 const CloudStorageMetadata& metadata) {
    if (!isCurrent(client)) return;
    logLine("Downloaded >%s<, it's DB date is: %s", localPath.c_str(),
            describeDate(metadata.lastModifiedDate).c_str());
    FileManager::setModificationDate(localPath, metadata.lastModifiedDate);
    auto& defaults = UserDefaults::standard();
    // The flag goes under the local file name, the one getLocalStatus checks.
    defaults.setBool(md5(FileManager::lastPathComponent(localPath)), true);
    defaults.synchronize();
    // Clears the target so the next download does not reuse it.
    downloading_.clear();
    anyLocalChanges_ = true;
    stepComplete();
}

void NTBgDropboxSync::deletedPath(CloudStorageClient& client, const std::string&) {
    if (!isCurrent(client)) return;
    stepComplete();
}

void NTBgDropboxSync::movedPath(CloudStorageClient& client, const std::string&, const CloudStorageMetadata&) {
    if (!isCurrent(client)) return;
    stepComplete();
}

void NTBgDropboxSync::failed(const char* what, const std::string& name, const CloudStorageError& error) {
    logLine("Sync: %s %s failed: %s", what, name.c_str(), error.description().c_str());
    // A failure of any task ends the whole run as failed.
    internalShutdownFailed();
}

void NTBgDropboxSync::metadataUnchanged(CloudStorageClient& client, const std::string& path) {
    if (!isCurrent(client)) return;
    logLine("Sync: the listing of %s came back unchanged", path.c_str());
    // A listing reported as unchanged leaves nothing to compare, so the run ends as failed.
    internalShutdownFailed();
}

void NTBgDropboxSync::loadMetadataFailed(CloudStorageClient& client, const std::string& path,
                                         const CloudStorageError& error) {
    if (isCurrent(client)) failed("listing", path, error);
}

void NTBgDropboxSync::uploadFileFailed(CloudStorageClient& client, const std::string& destinationPath,
                                       const std::string&, const CloudStorageError& error) {
    if (isCurrent(client)) failed("upload", destinationPath, error);
}

void NTBgDropboxSync::loadFileFailed(CloudStorageClient& client, const std::string& remotePath,
                                     const std::string&, const CloudStorageError& error) {
    if (isCurrent(client)) failed("download", remotePath, error);
}

void NTBgDropboxSync::deletePathFailed(CloudStorageClient& client, const std::string& path,
                                       const CloudStorageError& error) {
    if (isCurrent(client)) failed("delete", path, error);
}

void NTBgDropboxSync::movePathFailed(CloudStorageClient& client, const std::string& fromPath,
                                     const std::string&, const CloudStorageError& error) {
    if (isCurrent(client)) failed("rename", fromPath, error);
}

// --- last-sync list ---

std::vector<std::string> NTBgDropboxSync::lastSyncList() const {
    const auto& defaults = UserDefaults::standard();
    // A list kept for another account (or for none known) says nothing about this one.
    if (account_.empty() || defaults.stringForKey(kLastSyncAccountKey).value_or("") != account_) return {};
    std::vector<std::string> names;
    if (auto list = defaults.arrayForKey(kLastSyncFilesKey))
        for (const auto& item : *list)
            if (auto text = item.string()) names.push_back(*text);
    return names;
}

void NTBgDropboxSync::storeLastSyncList(const std::vector<std::string>& names) {
    PlistValue::Array list;
    for (const auto& name : names) list.emplace_back(name);
    auto& defaults = UserDefaults::standard();
    defaults.setObject(kLastSyncFilesKey, PlistValue(std::move(list)));
    // The account is stored with the names, so a list read back is tied to the account that wrote
    // it.
    defaults.setString(kLastSyncAccountKey, account_);
    defaults.synchronize();
}

bool NTBgDropboxSync::lastSyncExists(const std::string& name) const {
    const std::string key = folded(name);
    // Names match by folded form, as in the comparison.
    for (const auto& known : lastSyncList())
        if (folded(known) == key) return true;
    return false;
}

void NTBgDropboxSync::lastSyncRemove(const std::string& name) {
    const std::string key = folded(name);
    auto names = lastSyncList();
    std::erase_if(names, [&](const std::string& known) { return folded(known) == key; });
    storeLastSyncList(names);
}

void NTBgDropboxSync::lastSyncClear() {
    auto& defaults = UserDefaults::standard();
    defaults.removeObject(kLastSyncFilesKey);
    defaults.removeObject(kLastSyncAccountKey);
    defaults.synchronize();
}

// After a success the list becomes exactly the local files under sync, the baseline the next run
// uses to recognize deletions. A folder that cannot be read leaves the old list in place.
void NTBgDropboxSync::lastSyncCompletionRescan() {
    auto local = getLocalStatus();
    if (!local) return;
    std::vector<std::string> names;
    for (const auto& [name, date] : *local) names.push_back(name);
    storeLastSyncList(names);
}

// --- ends ---

void NTBgDropboxSync::internalShutdownSuccess() {
    lastSyncCompletionRescan();
    if (workingLabel_) workingLabel_->setText(kDoneText);
    // The closure holds the instance until the label is hidden, even after the holder has dropped
    // it.
    performAfter(kHideDelay, [self = shared_from_this()] { self->hideWorking(); });
    internalCommonShutdown();
}

void NTBgDropboxSync::internalShutdownFailed() {
    if (workingLabel_) workingLabel_->setText(kFailedText);
    performAfter(kHideDelay, [self = shared_from_this()] { self->hideWorking(); });
    internalCommonShutdown();
}

void NTBgDropboxSync::internalShutdownForced() {
    // A forced stop hides the label at once and leaves the last-sync list unchanged.
    hideWorking();
    internalCommonShutdown();
}

void NTBgDropboxSync::internalCommonShutdown() {
    // Resetting the holder below may drop the last other reference.
    auto keep = shared_from_this();
    if (nextStep_) nextStep_->invalidate();
    nextStep_.reset();
    if (client_) {
        client_->setDelegate({});
        client_.reset();
    }
    downloading_.clear();
    // The holder is reset only while it still holds this instance.
    if (holder().peek().get() == this) holder().reset();
    // Tells others that Documents changed, only when a download or local delete happened in this
    // run.
    if (anyLocalChanges_) NotificationCenter::defaultCenter().post(kUpdatedNotification);
}

// --- status label ---

void NTBgDropboxSync::showWorking() {
    if (workingLabel_) return;
    Window* window = Application::shared().keyWindow();
    // Without a key window no label is shown, and the sync still runs.
    if (!window) return;
    // The label starts off screen at x -120 and slides by 110 to x -10, so its left rounded end
    // stays hidden.
    auto label = std::make_shared<Label>(Rect{-120, 400, 120, 30});
    label->setText(kWorkingText);
    label->setTextAlignment(TextAlignment::Right);
    label->setTextColor(Color::whiteLevel(1));
    label->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    label->setCornerRadius(10);
    auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::White);
    Size size = spinner->frame().size;
    double top = (label->frame().size.height - size.height) / 2;
    // The spinner is centred vertically and sits 10 points further in than its top margin.
    spinner->setFrame(Rect{top + 10, top, size.width, size.height});
    spinner->startAnimating();
    label->addSubview(spinner);
    window->addSubview(label);
    workingLabel_ = label;
    View::animate(kSlideDuration, [label] { label->setFrameX(label->frame().origin.x + 110); });
}

void NTBgDropboxSync::hideWorking() {
    if (!workingLabel_) return;
    auto label = workingLabel_;
    View::animate(
        kSlideDuration, [label] { label->setFrameX(-label->frame().size.width); },
        [self = shared_from_this(), label](bool) {
            label->removeFromSuperview();
            // workingLabel_ is cleared only if it is still this label, so a label shown again
            // during the slide is kept.
            if (self->workingLabel_ == label) self->workingLabel_.reset();
        });
}

}  // namespace tdl
