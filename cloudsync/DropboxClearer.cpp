/*
 * Empties the remote root folder with a one-shot object. doClear creates the object only when a
 * session is linked, arms a time-out and calls start, which lists "/". The listing issues one
 * delete per entry and counts them down. The last successful delete, an empty listing, any failure
 * or the time-out calls finish, which detaches and drops the client, hands the result to the
 * completion once, and cancels the time-out, whose closure is what keeps the object alive.
 */
#include "cloudsync/DropboxClearer.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/CloudStorageClient.h"
#include "platform/services/CloudStorageSession.h"

namespace tdl {

namespace {

// Zero means no override, so doClear uses kTimeoutSeconds.
double& timeoutOverride() {
    static double seconds = 0;
    return seconds;
}

}  // namespace

void DropboxClearer::setTimeoutForTesting(double seconds) {
    timeoutOverride() = seconds;
}

void DropboxClearer::doClear(Completion complete) {
    auto session = CloudStorageSession::sharedSession();
    if (!session || !session->isLinked()) {
        if (complete) complete(true);
        return;
    }
    auto clearer = std::make_shared<DropboxClearer>();
    clearer->setComplete(std::move(complete));
    // The pending time-out keeps the clearer alive until it fires or is cancelled.
    double seconds = timeoutOverride() > 0 ? timeoutOverride() : kTimeoutSeconds;
    clearer->timeout_ = performAfter(seconds, [clearer] { clearer->timeout(); });
    clearer->start();
}

void DropboxClearer::start() {
    client_ = CloudStorageClient::create();
    client_->setDelegate(weak_from_this());
    client_->loadMetadata("/");
}

void DropboxClearer::loadedMetadata(CloudStorageClient& client, const CloudStorageMetadata& metadata) {
    // Callbacks from any client other than the one held are ignored, including any that arrive
    // after finish has dropped it.
    if (!isCurrent(client)) return;
    successfulDeletesTogo_ = 0;
    // The counter is set to the number of entries before any answer is counted down.
    for (const auto& entry : metadata.contents) {
        ++successfulDeletesTogo_;
        client_->deletePath(entry.path);
    }
    if (metadata.contents.empty()) finish(true);
}

void DropboxClearer::deletedPath(CloudStorageClient& client, const std::string&) {
    if (!isCurrent(client)) return;
    // Example: three entries set the count to 3, and the third deletedPath brings it to 0 and
    // finishes with success.
    if (--successfulDeletesTogo_ < 1) finish(true);
}

void DropboxClearer::deletePathFailed(CloudStorageClient& client, const std::string& path,
                                      const CloudStorageError& error) {
    if (!isCurrent(client)) return;
    logLine("Clearing the cloud folder: deleting %s failed: %s", path.c_str(), error.description().c_str());
    finish(false);
}

void DropboxClearer::metadataUnchanged(CloudStorageClient& client, const std::string&) {
    if (isCurrent(client)) finish(false);
}

void DropboxClearer::loadMetadataFailed(CloudStorageClient& client, const std::string&,
                                        const CloudStorageError& error) {
    if (!isCurrent(client)) return;
    logLine("Clearing the cloud folder: the listing failed: %s", error.description().c_str());
    finish(false);
}

void DropboxClearer::timeout() {
    // Called by the time-out itself, which is over: nothing left to cancel.
    timeout_.reset();
    logLine("Clearing the cloud folder: no answer in time");
    finish(false);
}

void DropboxClearer::finish(bool success) {
    // Holds the object alive while the time-out, which may be its last owner, is released below.
    auto keep = shared_from_this();
    if (client_) {
        client_->setDelegate({});
        client_.reset();
    }
    // The completion is moved out before it is called, so a second finish calls nothing.
    if (auto complete = std::move(complete_)) {
        complete_ = nullptr;
        complete(success);
    }
    if (timeout_) {
        timeout_->invalidate();
        timeout_.reset();
    }
}

}  // namespace tdl
