/*
 * Keeps the host list: cachedHosts reads the cached copy or the shipped one, and update downloads
 * a fresh copy from the configured server, caches the raw bytes once they read as a dictionary,
 * and only then hands the list to the caller. One download at a time is held in fetch_, which
 * cancel and the destructor stop and isLoading inspects.
 */
#include "app/HostListLoader.h"

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/net/BackgroundFetch.h"
#include "platform/net/DataRequest.h"
#include "platform/net/FetchRequest.h"

namespace tdl {

namespace {
// The maker's server is not told the device identifier the browser's agent carries.
constexpr const char* kAgent = "TarskDL";
}  // namespace

HostListLoader::~HostListLoader() {
    cancel();
}

std::string HostListLoader::cachedHostsFilePath() {
    return FileManager::join(AppContainer::caches(), "hosts.plist");
}

std::string HostListLoader::resourceHostsFilePath() {
    return AppContainer::resourcePath("hosts.plist");
}

std::string HostListLoader::hostListAddress() {
    std::string server = Config::value("MakerServerURL");
    if (server.empty()) return "";
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/hosts.plist";
}

PlistValue HostListLoader::cachedHosts() {
    std::string cached = cachedHostsFilePath();
    if (FileManager::exists(cached)) {
        PlistValue v = PlistValue::readFile(cached);
        // A cached file that exists but is no dictionary yields None; the shipped copy is read
        // only when no cached file exists.
        return v.dict() ? v : PlistValue();
    }
    PlistValue v = PlistValue::readFile(resourceHostsFilePath());
    return v.dict() ? v : PlistValue();
}

bool HostListLoader::update(std::function<void(PlistValue hosts)> finished, double timeoutSeconds) {
    // Cancelling comes first, so even a call that returns false for an unconfigured server stops
    // the running download.
    cancel();
    std::string address = hostListAddress();
    if (address.empty()) return false;
    FetchRequest request(address, timeoutSeconds);
    request.userAgent = kAgent;
    fetch_ = DataRequest::start(
        std::move(request),
        [finished](const FetchResult& result) {
            PlistValue hosts = PlistValue::fromBytes(result.body);
            if (!hosts.dict()) {
                logLine("Host list from %s does not read as a dictionary; the cached copy stays",
                        result.finalURL.c_str());
                return;
            }
            std::string path = cachedHostsFilePath();
            // The bytes are written as received, not re-encoded; a failed write is only logged,
            // and finished still gets the list.
            if (!FileManager::writeFile(path, result.body, true))
                logLine("Cannot write the host list to %s", path.c_str());
            if (finished) finished(std::move(hosts));
        },
        [](const FetchError& error) { logLine("Host list not loaded: %s", error.message.c_str()); });
    return true;
}

void HostListLoader::cancel() {
    if (fetch_) fetch_->cancel();
    fetch_.reset();
}

bool HostListLoader::isLoading() const {
    return fetch_ && !fetch_->isFinished() && !fetch_->isCancelled();
}

}  // namespace tdl
