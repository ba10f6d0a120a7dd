/*
 * Runs one download request from the queue to its end, possibly over several attempts, each a
 * HttpDownloadJob handed to HttpEngine. Results come back through handleResponseHead, handleSize,
 * handleProgress and handleOutcome, each carrying the number of its attempt, and calls from an
 * older attempt are dropped. An outcome can end four ways: a single restart from zero, a login
 * retry that tries the credential store before the prompt, a failure, or succeed(), which moves
 * the temporary file to its destination without replacing any file there. A request moves from
 * Created to Queued to Running, then to Finished or Failed, and endJob() tells HttpQueue that the
 * slot is free.
 */
#include "platform/net/HttpRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpDownloadJob.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpHeaderValue.h"
#include "platform/net/HttpQueue.h"

namespace tdl {

namespace {

// Installed by the program at launch (the login alert); none fails a 401.
HttpRequest::AuthPrompt& authPrompt() {
    // Empty until the program installs one; hasAuthenticationPrompt() reports whether it has.
    static HttpRequest::AuthPrompt prompt;
    return prompt;
}

// A fixed reserve set by tests; kNoFixedReserve when the rule applies.
constexpr uint64_t kNoFixedReserve = UINT64_MAX;
// Atomic, so a test can set it and copyBeside or the request can read it without a data race.
std::atomic<uint64_t> g_fixedReserve{kNoFixedReserve};

std::string megabytes(uint64_t bytes) {
    char text[32];
    // 1572864 bytes print as "1.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string hostOf(const std::string& url) {
    std::string host;
    // An unparsable URL, or a failure to allocate the handle, gives an empty host.
    if (CURLU* u = curl_url()) {
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            char* h = nullptr;
            if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
                host = h;
                curl_free(h);
            }
        }
        curl_url_cleanup(u);
    }
    return host;
}

std::string realmOf(const HttpHeaders& headers) {
    auto it = headers.find("WWW-Authenticate");
    if (it == headers.end()) {
        return {};
    }
    // Challenge parameters are split at ',', so `Basic realm="Vault", charset="UTF-8"` gives
    // "Vault". A missing header or realm gives "".
    return HttpHeaderValue::parameter(it->second, "realm", ",").value_or("");
}

// Gives from the name to unless a file has that name already: 0, or the
// errno of the failure (EEXIST for a taken name, EXDEV across file systems).
int placeWithoutReplacing(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE, the check and the rename are one step, and a taken name fails with
    // EEXIST.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the flag is not supported; other errors, EEXIST and EXDEV among them,
    // go back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link is refused on a taken name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    // Once the link exists the file is in place, so 0 is returned whatever unlink does.
    return 0;
}

// Copies from into a new hidden file beside to, flushed to the disk, so that
// putting it in place is one step on the destination's file system. On
// failure nothing is left beside to.
bool copyBeside(const std::string& from, const std::string& to, std::string& copy, std::string& why) {
    // Builds the message from the current errno, so callers restore errno before calling it.
    auto fail = [&why](const char* what) {
        why = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot open the downloaded file");
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        // close may overwrite errno, so the fstat error is saved and restored for fail().
        int e = errno;
        ::close(in);
        errno = e;
        return fail("cannot read the downloaded file");
    }
    std::string folder = std::filesystem::path(to).parent_path().string();
    if (folder.empty()) folder = ".";
    // The copy leaves the destination's disk its reserve, as the download did its own.
    struct statvfs vfs {};
    // If statvfs fails, the space check is skipped and the copy is tried anyway.
    if (::statvfs(folder.c_str(), &vfs) == 0) {
        uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * block;
        uint64_t reserve = HttpRequest::freeSpaceReserve(static_cast<uint64_t>(vfs.f_blocks) * block);
        // One block of slack is added: for a 500 MB file, a 200 MB reserve and 4096-byte blocks,
        // at least 700 MB plus 4 KiB must be free.
        if (free < static_cast<uint64_t>(st.st_size) + reserve + block) {
            ::close(in);
            why = "not enough free space beside the destination (" + megabytes(free) + " free, " +
                  megabytes(reserve) + " kept free)";
            return false;
        }
    }
    // mkstemp fills in the X's in place. The hidden file lives in the destination folder, so
    // placing it later is a rename on one file system.
    copy = folder + "/.tdl-move-XXXXXX";
    int out = ::mkstemp(copy.data());
    if (out < 0) {
        int e = errno;
        ::close(in);
        errno = e;
        return fail("cannot create a file beside the destination");
    }
    const char* failure = nullptr;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = "cannot read the downloaded file";
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
            if (w <= 0) {
                failure = "cannot write beside the destination";
                break;
            }
            done += w;
        }
        if (failure) break;
    }
    // The copy gets the source's permission bits, including setuid, setgid and sticky.
    if (!failure && ::fchmod(out, st.st_mode & 07777) != 0) failure = "cannot set the file's mode";
    // The data is flushed before the file is placed, so a crash cannot leave a named but partial
    // destination.
    if (!failure && ::fsync(out) != 0) failure = "cannot flush the copy to the disk";
    // e keeps the errno of the first failure. A close error is reported only when nothing failed
    // earlier.
    int e = errno;
    if (::close(out) != 0 && !failure) {
        e = errno;
        failure = "cannot flush the copy to the disk";
    }
    ::close(in);
    if (failure) {
        ::unlink(copy.c_str());
        copy.clear();
        errno = e;
        return fail(failure);
    }
    return true;
}

// Moves a finished file to to (copying when the folders are on two file
// systems) and never replaces a file there: while the name is taken,
// nextName gives the path to try instead (empty: give up). The destination
// is either absent or the whole file, never a part; on failure from stays
// for a retry.
bool moveFile(const std::string& from, std::string& to, const std::function<std::string()>& nextName,
              std::string& why) {
    std::string source = from;
    std::string copy;  // beside the destination when from is on another file system
    int error = 0;
    // Bounded: a name chooser that never finds a free name gives up here.
    for (int names = 0; names < 256; ++names) {
        error = placeWithoutReplacing(source, to);
        // The copy is made only once, on the first EXDEV. Later names reuse the same copy file.
        if (error == EXDEV && copy.empty()) {
            if (!copyBeside(from, to, copy, why)) return false;
            source = copy;
            error = placeWithoutReplacing(source, to);
        }
        if (error != EEXIST) break;
        std::string next = nextName ? nextName() : std::string();
        // A chooser that returns the same name again would loop, so that also gives up.
        if (next.empty() || next == to) break;
        // The caller's to is updated, so it ends up holding the name actually used.
        to = std::move(next);
    }
    if (error == 0) {
        // After a copy across file systems succeeds, the original is removed.
        if (!copy.empty()) ::unlink(from.c_str());
        return true;
    }
    // On failure only the copy is removed; from is kept for a retry.
    if (!copy.empty()) ::unlink(copy.c_str());
    why = std::strerror(error);
    return false;
}

}  // namespace

std::shared_ptr<HttpRequest> HttpRequest::create(std::string url) {
    // Requests must be owned by a shared_ptr, because later steps call shared_from_this and
    // weak_from_this.
    return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(url)));
}

// url_ is replaced by the final URL reported after redirects, while every attempt requests
// originalURL_.
HttpRequest::HttpRequest(std::string url) : url_(url), originalURL_(std::move(url)) {}

HttpRequest::~HttpRequest() {
    // A request destroyed mid-transfer withdraws its job from the engine.
    if (job_) {
        HttpEngine::shared().cancel(job_);
    }
}

void HttpRequest::setAuthenticationPrompt(AuthPrompt prompt) {
    authPrompt() = std::move(prompt);
}

bool HttpRequest::hasAuthenticationPrompt() {
    return static_cast<bool>(authPrompt());
}

uint64_t HttpRequest::freeSpaceReserve(uint64_t fileSystemBytes) {
    uint64_t fixed = g_fixedReserve.load();
    if (fixed != kNoFixedReserve) return fixed;
    // The reserve is 1% of the file system, bounded by kMinFreeSpaceReserve and
    // kMaxFreeSpaceReserve. A fixed value set by setFreeSpaceReserve overrides it.
    return std::clamp(fileSystemBytes / 100, kMinFreeSpaceReserve, kMaxFreeSpaceReserve);
}

void HttpRequest::setFreeSpaceReserve(std::optional<uint64_t> bytes) {
    // Passing nullopt brings back the 1% rule.
    g_fixedReserve = bytes.value_or(kNoFixedReserve);
}

void HttpRequest::setPostBody(std::string body, std::string contentType) {
    postBody_ = std::move(body);
    // This overwrites any Content-Type already set in the request headers.
    requestHeaders_["Content-Type"] = std::move(contentType);
}

namespace {
const char* stateName(HttpRequest::State s) {
    switch (s) {
        case HttpRequest::State::Created:
            return "created";
        case HttpRequest::State::Queued:
            return "queued";
        case HttpRequest::State::Running:
            return "running";
        case HttpRequest::State::Finished:
            return "finished";
        case HttpRequest::State::Failed:
            return "failed";
    }
    return "?";
}
}  // namespace

// Every change of state comes through here, so one debug line traces a transfer's life.
// The address is left out: it may carry a token.
void HttpRequest::setState(State s) {
    // Repeated settings of the same state are not logged.
    if (s != state_)
        logDebug("HTTP request %p: %s -> %s", static_cast<void*>(this), stateName(state_), stateName(s));
    state_ = s;
}

void HttpRequest::startAsynchronous() {
    // Only a new request is queued; later calls do nothing.
    if (state_ != State::Created) {
        return;
    }
    setState(State::Queued);
    // Marks the request as one that HttpQueue holds, so endJob reports its end there.
    inQueue_ = true;
    HttpQueue::shared().addOperation(shared_from_this());
}

void HttpRequest::begin() {
    // Called by HttpQueue::pump. A request cancelled while waiting is already Failed and does not
    // start.
    if (state_ != State::Queued) {
        return;
    }
    setState(State::Running);
    startAttempt();
}

std::string HttpRequest::effectiveTemporaryPath() const {
    // An explicit temporary path wins; otherwise the name is derived from the destination, and it
    // is empty when neither is set.
    if (!temporaryPath_.empty()) {
        return temporaryPath_;
    }
    if (!destinationPath_.empty()) {
        return destinationPath_ + ".download";
    }
    return {};
}

void HttpRequest::startAttempt() {
    // Each job carries this number, so callbacks from an abandoned job fail the attempt_ check in
    // the handlers.
    ++attempt_;
    HttpDownloadJob::Settings s;
    s.url = originalURL_;
    s.timeOutSeconds = timeOutSeconds_;
    s.followRedirects = followRedirects_;
    s.headers = requestHeaders_;
    if (userAgent_) {
        s.userAgent = *userAgent_;
    } else if (auto ua = UserDefaults::standard().stringForKey("UserAgent")) {
        s.userAgent = *ua;
    }
    if (hasCredentials_) {
        s.credentials = credentials_;
    }
    s.postBody = postBody_;
    s.temporaryPath = effectiveTemporaryPath();
    // Only an explicitly chosen temporary file is resumed, because fail() deletes a derived one.
    s.resume = allowResume_ && !temporaryPath_.empty();
    s.fromZero = forceFromZero_;
    s.authWanted = true;
    // The restart flag lasts for one attempt only.
    forceFromZero_ = false;
    // The job holds only a weak reference, so a pending job does not keep the request alive.
    job_ = std::make_shared<HttpDownloadJob>(weak_from_this(), attempt_, std::move(s));
    HttpEngine::shared().add(job_);
}

void HttpRequest::handleResponseHead(long attempt, int status, const HttpHeaders& headers,
                                     const std::string& url) {
    // Drops reports from an older attempt, or ones arriving after the request has ended.
    if (attempt != attempt_ || state_ != State::Running) {
        return;
    }
    // Keeps the request alive while the callback runs, even if the callback drops the last outside
    // reference.
    auto self = shared_from_this();
    status_ = status;
    responseHeaders_ = headers;
    url_ = url;
    auto cl = headers.find("Content-Length");
    // A missing Content-Length gives -1. Text strtoll cannot read gives 0.
    contentLength_ = cl == headers.end() ? -1 : std::strtoll(cl->second.c_str(), nullptr, 10);
    if (onResponseHeaders) {
        onResponseHeaders(*this, headers);
    }
}

void HttpRequest::handleSize(long attempt, int64_t total, int64_t kept) {
    if (attempt != attempt_ || state_ != State::Running) {
        return;
    }
    // The bytes already held are updated on every call, even after the size has been reported.
    resumedBytes_ = kept;
    // The size goes to the receiver only once, even across a restart or a login retry.
    if (sizeReported_) {
        return;
    }
    sizeReported_ = true;
    auto self = shared_from_this();
    if (auto p = progress_.lock()) {
        p->requestDidReceiveSize(*this, total);
    }
}

void HttpRequest::handleProgress(long attempt, float fraction) {
    // Progress never moves back: a restart from zero sends nothing until it passes the last
    // reported fraction.
    if (attempt != attempt_ || state_ != State::Running || fraction <= lastProgress_) {
        return;
    }
    lastProgress_ = fraction;
    auto self = shared_from_this();
    if (auto p = progress_.lock()) {
        p->setProgress(fraction);
    }
}

void HttpRequest::handleOutcome(long attempt, const std::shared_ptr<HttpDownloadOutcome>& o) {
    if (attempt != attempt_ || state_ != State::Running) {
        return;
    }
    auto self = shared_from_this();
    // The job is finished, so the destructor and failWithError have nothing left to cancel.
    job_.reset();
    status_ = o->status;
    responseHeaders_ = o->headers;
    url_ = o->url;
    contentLength_ = o->contentLength;
    // Only the first request to restart from zero is honoured. A second one reaches the "cannot
    // continue" failure below once curl reports success.
    if (o->restartFromZero && !restartedFromZero_) {
        // The partial file cannot be continued: start over once, from nothing.
        restartedFromZero_ = true;
        forceFromZero_ = true;
        startAttempt();
        return;
    }
    if (o->diskFull) {
        // With a reserve known, the message gives free space against the reserve; otherwise it
        // just says the disk is full.
        std::string why = o->reserveBytes > 0 ? "only " + megabytes(o->freeBytes) +
                                                    " free on its disk, where downloads leave " +
                                                    megabytes(o->reserveBytes) + " free"
                                              : std::string("its disk is full");
        logLine("download: stopped writing %s: %s",
                escapedForLog(std::filesystem::path(effectiveTemporaryPath()).filename().string()).c_str(),
                why.c_str());
        fail(HttpError::make(HttpErrorCode::NotEnoughSpace, "Not enough free space: " + why));
        return;
    }
    if (o->writeFailed) {
        fail(HttpError::make(HttpErrorCode::FileManagement, "Failed to write the downloaded file"));
        return;
    }
    // Only CURLE_OK goes on to the status checks; each other curl result maps to one error code.
    switch (o->result) {
        case CURLE_OK:
            break;
        case CURLE_OPERATION_TIMEDOUT:
            fail(HttpError::timedOut());
            return;
        case CURLE_TOO_MANY_REDIRECTS:
            fail(HttpError::make(HttpErrorCode::TooMuchRedirection, "The request redirected too many times"));
            return;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            fail(
                HttpError::make(HttpErrorCode::UnableToCreateRequest, "Unable to create request (bad url?)"));
            return;
        default:
            fail(HttpError::make(
                HttpErrorCode::ConnectionFailure,
                "A connection failure occurred: " +
                    (o->errorText.empty() ? std::string(curl_easy_strerror(o->result)) : o->errorText)));
            return;
    }
    if (o->restartFromZero) {
        fail(HttpError::make(HttpErrorCode::ConnectionFailure, "The server cannot continue this file"));
        return;
    }
    if (o->errorStatus) {
        fail(HttpError::make(HttpErrorCode::ErrorStatus,
                             "The server answered with the error status " + std::to_string(status_)));
        return;
    }
    // A 401 is handed to the login flow, which either retries or fails the request.
    if (status_ == 401) {
        handleAuthentication(o->headers);
        return;
    }
    // Credentials typed into the prompt are saved only after they have worked, and only once.
    if (hasCredentials_ && credentialsFromPrompt_ && useKeychain_) {
        HttpCredentialStore::shared().store(hostOf(url_), authRealm_, credentials_);
        credentialsFromPrompt_ = false;
    }
    if (o->rangeAlreadyComplete) {
        // The held file is already whole: it is the result.
        std::error_code ec;
        // The file size stands in for the downloaded bytes. If it cannot be read, 0 is used.
        auto held = std::filesystem::file_size(effectiveTemporaryPath(), ec);
        resumedBytes_ = ec ? 0 : static_cast<int64_t>(held);
        if (!sizeReported_) {
            sizeReported_ = true;
            if (auto p = progress_.lock()) {
                p->requestDidReceiveSize(*this, resumedBytes_);
            }
        }
    } else {
        resumedBytes_ = o->keptBytes;
    }
    // The body is moved out of the outcome.
    responseData_ = std::move(o->body);
    succeed();
}

void HttpRequest::handleAuthentication(const HttpHeaders& headers) {
    // The host comes from the final URL, after redirects.
    std::string host = hostOf(url_);
    authRealm_ = realmOf(headers);
    if (hasCredentials_) {
        // authFailures_ counts refused logins and is passed to the prompt in the challenge.
        ++authFailures_;
        // Only credentials that came from the store are removed from it; typed ones were never
        // saved.
        if (!credentialsFromPrompt_ && triedStore_) {
            // The stored login was refused: forget it.
            HttpCredentialStore::shared().remove(host, authRealm_);
        }
    }
    auto weak = weak_from_this();
    long attempt = attempt_;
    // A callback may arrive after the request is destroyed, has ended, or has started another
    // attempt; usable() returns null then, and the callback does nothing.
    auto usable = [weak, attempt]() -> std::shared_ptr<HttpRequest> {
        auto r = weak.lock();
        return r && r->attempt_ == attempt && r->state_ == State::Running ? r : nullptr;
    };
    auto prompt = [usable, host](HttpRequest& r) {
        // Without permission to show a dialog, or without an installed prompt, the 401 becomes an
        // error.
        if (!r.presentAuthDialog_ || !authPrompt()) {
            r.fail(HttpError::make(HttpErrorCode::Authentication, "Authentication needed"));
            return;
        }
        HttpAuthChallenge challenge{r.url_, host, r.authRealm_, r.authFailures_};
        authPrompt()(challenge, [usable](std::optional<HttpCredentials> c) {
            auto req = usable();
            if (!req) {
                return;
            }
            if (!c) {
                req->fail(HttpError::make(HttpErrorCode::Authentication, "Authentication needed"));
                return;
            }
            // false marks the credentials as typed, so they are saved if they work.
            req->retryWithCredentials(std::move(*c), false);
        });
    };
    // The store is asked only once per request; the lookup answers through its callback.
    if (useKeychain_ && !triedStore_) {
        triedStore_ = true;
        HttpCredentialStore::shared().lookup(host, authRealm_,
                                             [usable, prompt](std::optional<HttpCredentials> c) {
                                                 auto req = usable();
                                                 if (!req) {
                                                     return;
                                                 }
                                                 if (c) {
                                                     req->retryWithCredentials(std::move(*c), true);
                                                 } else {
                                                     prompt(*req);
                                                 }
                                             });
        return;
    }
    // When the store was already tried, or is not in use, the prompt is shown at once.
    prompt(*this);
}

void HttpRequest::retryWithCredentials(HttpCredentials c, bool fromStore) {
    credentials_ = std::move(c);
    hasCredentials_ = true;
    // Only prompted credentials are saved later, at the check after a successful response.
    credentialsFromPrompt_ = !fromStore;
    startAttempt();
}

void HttpRequest::succeed() {
    auto self = shared_from_this();
    std::string temp = effectiveTemporaryPath();
    if (!destinationPath_.empty() && !temp.empty()) {
        std::string why;
        // Without onDestinationTaken the chooser returns "", so moveFile gives up on a taken name.
        auto nextName = [this]() -> std::string {
            return onDestinationTaken ? onDestinationTaken(*this) : std::string();
        };
        // moveFile may rewrite destinationPath_ to the free name it used.
        if (!moveFile(temp, destinationPath_, nextName, why)) {
            logLine("download: could not move %s to %s: %s", temp.c_str(), destinationPath_.c_str(),
                    why.c_str());
            fail(
                HttpError::make(HttpErrorCode::FileManagement, "Failed to move the downloaded file: " + why));
            return;
        }
        ::unlink(validatorPath(temp).c_str());
    }
    // Progress is driven to 1 if the transfer ended below it, for example on an already complete
    // range.
    if (lastProgress_ < 1.0f) {
        lastProgress_ = 1.0f;
        if (auto p = progress_.lock()) {
            p->setProgress(1.0f);
        }
    }
    // The state becomes Finished before onFinished runs, and the queue hears of the end only
    // afterwards.
    setState(State::Finished);
    if (onFinished) {
        onFinished(*this);
    }
    endJob();
}

void HttpRequest::fail(HttpError error) {
    auto self = shared_from_this();
    // A resumable temporary file of the caller's choosing is kept.
    if (temporaryPath_.empty() && !destinationPath_.empty() && state_ != State::Finished) {
        // A temporary file of our own choosing is never resumed: leave nothing behind.
        std::error_code ec;
        std::filesystem::remove(effectiveTemporaryPath(), ec);
    }
    error_ = std::move(error);
    // The state becomes Failed before onFailed runs, so a callback sees the ended request.
    setState(State::Failed);
    if (onFailed) {
        onFailed(*this);
    }
    endJob();
}

void HttpRequest::endJob() {
    // The flag is cleared first, so the queue is told only once.
    if (inQueue_) {
        inQueue_ = false;
        HttpQueue::shared().requestEnded(this);
    }
}

void HttpRequest::failWithError(const HttpError& error) {
    if (state_ == State::Failed) {
        return;
    }
    ++attempt_;  // drops whatever the network thread still has in flight
    if (job_) {
        // job_ is emptied before the cancel, so the destructor does not cancel it a second time.
        auto job = std::move(job_);
        HttpEngine::shared().cancel(job);
    }
    fail(error);
}

void HttpRequest::cancel() {
    // A request that has already ended stays as it ended.
    if (state_ == State::Finished || state_ == State::Failed) {
        return;
    }
    cancelled_ = true;
    failWithError(HttpError::cancelled());
}

void HttpRequest::clearDelegatesAndCancel() {
    // The delegates are cleared first, so the cancellation reaches no callback or progress
    // receiver.
    onResponseHeaders = nullptr;
    onDestinationTaken = nullptr;
    onFinished = nullptr;
    onFailed = nullptr;
    progress_.reset();
    cancel();
}

bool HttpRequest::removeTemporaryDownloadFile() {
    std::string temp = effectiveTemporaryPath();
    if (temp.empty()) {
        // With no temporary path there is nothing to remove.
        return true;
    }
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    // The validator file kept beside the temporary file is removed too.
    std::filesystem::remove(validatorPath(temp), ec);
    // Errors from remove are ignored; the result reports whether the temporary file is really
    // gone.
    return !std::filesystem::exists(temp, ec);
}

}  // namespace tdl
