/*
 * Client for a cloud file-storage HTTP API that lists folders page by page, uploads files whole or
 * in chunked sessions, downloads into a temporary file that then replaces the destination, and
 * deletes and moves paths. Each operation becomes a Call kept in calls_ by id. build makes the
 * request for the current token and step, send starts it, and answered routes the reply to fail or
 * to onSuccess, which sends the call again for a next step or ends it. A 401 gets at most one
 * token refresh per call, and results reach the delegate only after the call has left calls_.
 */
#include "platform/services/CloudStorageClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"

namespace tdl {

using json = nlohmann::json;

namespace {

// Upload thresholds in bytes, shared by every client; setUploadLimitsForTesting changes them, and
// a zero restores the class constant.
uint64_t singleUploadLimit = CloudStorageClient::kSingleUploadLimit;
uint64_t uploadChunkSize = CloudStorageClient::kUploadChunkSize;

// Builds an error with no reply document behind it, for failures found locally or in a malformed
// answer.
CloudStorageError errorOf(CloudStorageError::Kind kind, std::string summary, long status = 0) {
    CloudStorageError e;
    e.kind = kind;
    e.summary = std::move(summary);
    e.status = status;
    return e;
}

// What a refused call means, from its status and the service's error document.
CloudStorageError errorFor(const CloudStorageRequest::Response& r) {
    // A transport failure already carries its own error, and the status is not looked at.
    if (r.failure) return *r.failure;
    CloudStorageError e;
    e.status = r.status;
    // Parsed without exceptions: a body that is not JSON gives a discarded value, and the summary
    // stays empty.
    auto document = json::parse(r.body, nullptr, false);
    if (document.is_object()) {
        if (auto it = document.find("error_summary"); it != document.end() && it->is_string())
            e.summary = it->get<std::string>();
    }
    if (r.status == 400) {
        // The text of a refused request is not repeated: it may quote what was sent.
        e.kind = CloudStorageError::Kind::BadRequest;
        e.summary.clear();
    } else if (r.status == 401 || r.status == 403) {
        e.kind = CloudStorageError::Kind::Unauthorized;
    } else if (r.status == 409) {
        // A conflict whose summary contains "not_found" means the path is missing, so
        // "path/not_found/" gives NotFound; any other 409 is Conflict.
        e.kind = e.summary.find("not_found") != std::string::npos ? CloudStorageError::Kind::NotFound
                                                                  : CloudStorageError::Kind::Conflict;
    } else if (r.status == 429) {
        e.kind = CloudStorageError::Kind::RateLimited;
        // The Retry-After header comes first. A missing, zero or unreadable one (strtod gives 0)
        // falls back to the number at error/retry_after in the body.
        if (auto it = r.headers.find("Retry-After"); it != r.headers.end())
            e.retryAfterSeconds = std::strtod(it->second.c_str(), nullptr);
        if (e.retryAfterSeconds <= 0 && document.is_object()) {
            auto retry = document.value("/error/retry_after"_json_pointer, json());
            if (retry.is_number()) e.retryAfterSeconds = retry.get<double>();
        }
    } else if (r.status >= 500) {
        // Any status from 500 up is a server fault; other statuses not listed above, such as 404,
        // become Other.
        e.kind = CloudStorageError::Kind::Server;
    } else {
        e.kind = CloudStorageError::Kind::Other;
    }
    return e;
}

std::string dumpBody(const json& value) {
    // Compact JSON with invalid UTF-8 replaced instead of throwing; unlike headerJSON, non-ASCII
    // text is left unescaped.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string joinPath(std::string_view folder, std::string_view name) {
    // Trailing slashes are dropped so exactly one separates folder and name: "/a//" with "b" gives
    // "/a/b", and "" with "b" gives "/b".
    std::string p(folder);
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p + "/" + std::string(name);
}

}  // namespace

struct CloudStorageClient::Call {
    // Single sends the whole file in one request; the session stages start the session, append
    // chunks and finish with the commit.
    enum class Stage { Single, SessionStart, SessionAppend, SessionFinish };

    uint64_t id = 0;
    // Set once the call has had its token refreshed, so a second 401 ends the call instead of
    // refreshing again.
    bool refreshed = false;
    std::string sentToken;  // the access token the running request carries
    // True from networkRequestStarted until the answer, so cancellation knows whether a stop must
    // still be reported to keep the session's count balanced.
    bool requestRunning = false;
    std::unique_ptr<CloudStorageRequest> request;
    // Called anew on every send, so a resend picks up the latest token and the call's current
    // cursor, stage and offset.
    std::function<CloudStorageRequest::Spec(Call&, const std::string& token)> build;
    // A success answer; it sends the call again for a next step, or ends it.
    std::function<void(Call&, CloudStorageRequest::Response&)> onSuccess;
    std::function<void(const CloudStorageError&)> onFailure;

    // A listing: the entries so far and the cursor of the next page.
    std::vector<CloudStorageMetadata> entries;
    std::string cursor;
    // An upload.
    Stage stage = Stage::Single;
    std::string sessionId;
    uint64_t offset = 0;
    uint64_t size = 0;
    // A download's temporary file, removed unless it took the destination's place.
    std::string temporaryPath;

    // Unlinking here covers every way a download ends without its rename: failure, cancellation or
    // destruction of the client.
    ~Call() {
        if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
    }
};

void CloudStorageClient::setUploadLimitsForTesting(uint64_t single, uint64_t chunk) {
    // Zero stands for the default: (0, 4) restores the single-request limit and sets 4-byte
    // chunks.
    singleUploadLimit = single ? single : kSingleUploadLimit;
    uploadChunkSize = chunk ? chunk : kUploadChunkSize;
}

std::string CloudStorageClient::headerJSON(const nlohmann::json& value) {
    std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\x7f')
            out += "\\u007f";
        else
            out += c;
    }
    return out;
}

// "/Docs/" becomes "/Docs", and "/" becomes "", which is what the listing sends for the root.
std::string CloudStorageClient::apiPath(std::string_view path) {
    std::string p(path);
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

std::shared_ptr<CloudStorageClient> CloudStorageClient::create(std::shared_ptr<CloudStorageSession> session) {
    // A null session means the shared session.
    if (!session) session = CloudStorageSession::sharedSession();
    // Always owned by a shared_ptr, because callbacks rely on weak_from_this and shared_from_this.
    return std::shared_ptr<CloudStorageClient>(new CloudStorageClient(std::move(session)));
}

CloudStorageClient::CloudStorageClient(std::shared_ptr<CloudStorageSession> session)
    : session_(std::move(session)) {}

CloudStorageClient::~CloudStorageClient() {
    cancelAllRequests();
}

void CloudStorageClient::cancelAllRequests() {
    // Taken out of calls_ first, so late answers or queued failures for these ids find nothing and
    // are dropped; a cancelled call gets no onFailure. Releasing the map destroys the Calls once
    // nothing else holds them, which removes download temporaries.
    auto calls = std::move(calls_);
    calls_.clear();
    for (auto& [id, call] : calls) {
        if (call->request) call->request->cancel();
        // Balances networkRequestStarted for requests that were still out.
        if (call->requestRunning && session_) session_->networkRequestStopped();
        call->requestRunning = false;
    }
}

std::shared_ptr<CloudStorageClient::Call> CloudStorageClient::find(uint64_t id) const {
    auto it = calls_.find(id);
    return it == calls_.end() ? nullptr : it->second;
}

uint64_t CloudStorageClient::add(std::shared_ptr<Call> call) {
    // Ids only increase, so a stale callback's id cannot reach a newer call.
    call->id = nextId_++;
    calls_[call->id] = call;
    return call->id;
}

void CloudStorageClient::send(const std::shared_ptr<Call>& call) {
    // Failures found before sending are delivered on the next turn of the main loop, so the
    // operation's method returns before the delegate hears. The weak pointer drops the failure if
    // the client is gone.
    if (!session_ || !session_->configuration().isConfigured()) {
        uint64_t id = call->id;
        dispatchMain([w = weak_from_this(), id] {
            if (auto self = w.lock()) self->fail(id, errorOf(CloudStorageError::Kind::NotConfigured, ""));
        });
        return;
    }
    std::string token = session_->accessToken();
    // An empty access token means no account is linked.
    if (token.empty()) {
        uint64_t id = call->id;
        dispatchMain([w = weak_from_this(), id] {
            if (auto self = w.lock()) self->fail(id, errorOf(CloudStorageError::Kind::NotLinked, ""));
        });
        return;
    }
    // sentToken records the token this request carries, so a 401 can tell whether another call has
    // renewed it since.
    CloudStorageRequest::Spec spec = call->build(*call, token);
    uint64_t id = call->id;
    call->sentToken = token;
    call->requestRunning = true;
    session_->networkRequestStarted();
    // The callback holds the client weakly and names the call only by id, so a destroyed client or
    // a cancelled call is never touched.
    call->request = CloudStorageRequest::start(std::move(spec), [w = weak_from_this(), id](auto response) {
        if (auto self = w.lock()) self->answered(id, std::move(response));
    });
}

void CloudStorageClient::answered(uint64_t id, CloudStorageRequest::Response response) {
    auto call = find(id);
    if (!call) return;
    // Keeps the client alive through delegate callbacks that might drop the last outside reference
    // to it.
    auto keep = shared_from_this();
    call->requestRunning = false;
    session_->networkRequestStopped();
    if (!response.failure && response.status == 401) {
        // Refused with a token another call has renewed meanwhile: the new one
        // is tried as it is, without another refresh.
        if (session_->accessToken() != call->sentToken) {
            send(call);
            return;
        }
        // A first 401 with the current token refreshes once and resends with the new token. A
        // refresh error fails the call, and a call cancelled meanwhile is not found and is left
        // alone.
        if (!call->refreshed) {
            call->refreshed = true;
            session_->refreshAccessToken([w = weak_from_this(), id](std::optional<CloudStorageError> error) {
                auto self = w.lock();
                if (!self) return;
                auto c = self->find(id);
                if (!c) return;
                if (error)
                    self->fail(id, *error);
                else
                    self->send(c);
            });
            return;
        }
        // Refused again with a fresh token: the link is no good.
        CloudStorageError e = errorFor(response);
        // The session hears of the broken link for the linked account's id, or "" when there is
        // none, before the call's own failure is delivered.
        session_->reportAuthorizationFailure(session_->accountId().value_or(""));
        fail(id, e);
        return;
    }
    if (!response.isSuccess()) {
        fail(id, errorFor(response));
        return;
    }
    // From here onSuccess must end, fail or resend the call.
    call->onSuccess(*call, response);
}

// The call leaves calls_ before its callback runs, so the delegate may start or cancel calls
// freely; keep holds the client meanwhile.
void CloudStorageClient::fail(uint64_t id, const CloudStorageError& error) {
    auto call = find(id);
    if (!call) return;
    auto keep = shared_from_this();
    calls_.erase(id);
    if (call->onFailure) call->onFailure(error);
}

void CloudStorageClient::end(uint64_t id) {
    calls_.erase(id);
}

// --- listing ---

void CloudStorageClient::loadMetadata(const std::string& path) {
    auto call = std::make_shared<Call>();
    const std::string folder = apiPath(path);
    // The first request lists the folder itself because the cursor is still empty; each later page
    // sends only the cursor.
    call->build = [this, folder](Call& c, const std::string& token) {
        CloudStorageRequest::Spec spec;
        const auto& config = session_->configuration();
        if (c.cursor.empty()) {
            spec.url = config.apiAddress("/2/files/list_folder");
            spec.body = dumpBody({{"path", folder}, {"recursive", false}, {"include_deleted", false}});
        } else {
            spec.url = config.apiAddress("/2/files/list_folder/continue");
            spec.body = dumpBody({{"cursor", c.cursor}});
        }
        spec.contentType = "application/json";
        spec.headers = {{"Authorization", "Bearer " + token}};
        return spec;
    };
    call->onSuccess = [this, path](Call& c, CloudStorageRequest::Response& r) {
        auto page = json::parse(r.body, nullptr, false);
        auto entries = page.is_object() ? page.find("entries") : page.end();
        if (!page.is_object() || entries == page.end() || !entries->is_array()) {
            fail(c.id, errorOf(CloudStorageError::Kind::BadResponse, "listing does not read", r.status));
            return;
        }
        for (const auto& entry : *entries)
            if (auto m = CloudStorageMetadata::fromJSON(entry)) c.entries.push_back(std::move(*m));
        if (page.value("has_more", false)) {
            std::string next = page.value("cursor", std::string());
            // A page that names no new place to go on from would be asked for forever.
            if (next.empty() || next == c.cursor) {
                fail(c.id, errorOf(CloudStorageError::Kind::BadResponse, "listing does not go on", r.status));
                return;
            }
            c.cursor = std::move(next);
            // find returns this same call, still in calls_, which is sent again for the next page
            // with its gathered entries kept.
            send(find(c.id));
            return;
        }
        CloudStorageMetadata folder;
        folder.isDirectory = true;
        // The folder's own entry carries the path as asked, or "/" for "". Its name comes from the
        // trimmed path, so "/Docs/" gives "Docs".
        folder.path = path.empty() ? "/" : path;
        folder.name = FileManager::lastPathComponent(apiPath(path));
        folder.contents = std::move(c.entries);
        // Ended before the delegate hears; c stays valid because answered still holds the Call.
        end(c.id);
        auto keep = shared_from_this();
        if (auto d = delegate()) d->loadedMetadata(*this, folder);
    };
    call->onFailure = [this, path](const CloudStorageError& error) {
        if (auto d = delegate()) d->loadMetadataFailed(*this, path, error);
    };
    add(call);
    send(call);
}

// --- upload ---

void CloudStorageClient::uploadFile(const std::string& filename, const std::string& folder,
                                    const std::optional<std::string>& parentRev,
                                    const std::string& sourcePath) {
    auto call = std::make_shared<Call>();
    const std::string destination = joinPath(folder, filename);
    call->onFailure = [this, destination, sourcePath](const CloudStorageError& error) {
        if (auto d = delegate()) d->uploadFileFailed(*this, destination, sourcePath, error);
    };
    // Added before the stat check so that the local failure can be delivered by id.
    uint64_t id = add(call);
    struct stat st {};
    // Missing, unreadable or non-regular sources, such as directories, fail as LocalFile on the
    // next turn.
    if (::stat(sourcePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string why = "cannot read " + sourcePath;
        dispatchMain([w = weak_from_this(), id, why] {
            if (auto self = w.lock()) self->fail(id, errorOf(CloudStorageError::Kind::LocalFile, why));
        });
        return;
    }
    call->size = static_cast<uint64_t>(st.st_size);
    // A file up to and including the limit goes in one request; a larger one starts a session.
    call->stage = call->size <= singleUploadLimit ? Call::Stage::Single : Call::Stage::SessionStart;
    // With a parent revision the upload updates that revision, and without one it adds a file;
    // autorename false makes a name clash fail instead of renaming.
    json mode = parentRev ? json{{".tag", "update"}, {"update", *parentRev}} : json("add");
    json commit = {{"path", destination}, {"mode", mode}, {"autorename", false}, {"mute", true}};

    call->build = [this, commit, sourcePath](Call& c, const std::string& token) {
        CloudStorageRequest::Spec spec;
        const auto& config = session_->configuration();
        json arg;
        // Each request sends a slice of the source file starting at the call's offset; the length
        // is set per stage below.
        CloudStorageRequest::FileSlice slice{sourcePath, c.offset, 0};
        switch (c.stage) {
            case Call::Stage::Single:
                spec.url = config.contentAddress("/2/files/upload");
                arg = commit;
                slice.length = c.size;
                break;
            case Call::Stage::SessionStart:
                spec.url = config.contentAddress("/2/files/upload_session/start");
                arg = {{"close", false}};
                slice.length = uploadChunkSize;
                break;
            case Call::Stage::SessionAppend:
                spec.url = config.contentAddress("/2/files/upload_session/append_v2");
                arg = {{"cursor", {{"session_id", c.sessionId}, {"offset", c.offset}}}, {"close", false}};
                slice.length = uploadChunkSize;
                break;
            case Call::Stage::SessionFinish:
                spec.url = config.contentAddress("/2/files/upload_session/finish");
                arg = {{"cursor", {{"session_id", c.sessionId}, {"offset", c.offset}}}, {"commit", commit}};
                // Finish sends whatever is left after the last full chunk.
                slice.length = c.size - c.offset;
                break;
        }
        spec.headers = {{"Authorization", "Bearer " + token}, {"Dropbox-API-Arg", headerJSON(arg)}};
        spec.contentType = "application/octet-stream";
        spec.bodyFile = slice;
        return spec;
    };
    call->onSuccess = [this, destination, sourcePath](Call& c, CloudStorageRequest::Response& r) {
        auto answer = json::parse(r.body, nullptr, false);
        if (c.stage == Call::Stage::SessionStart || c.stage == Call::Stage::SessionAppend) {
            if (c.stage == Call::Stage::SessionStart) {
                // Only the start answer carries the session id; the later steps reuse it.
                c.sessionId = answer.is_object() ? answer.value("session_id", std::string()) : std::string();
                if (c.sessionId.empty()) {
                    fail(c.id, errorOf(CloudStorageError::Kind::BadResponse, "no upload session", r.status));
                    return;
                }
            }
            // With a limit of 8 and chunks of 4, a 10-byte file starts with bytes 0–3. At offset 4
            // there are 6 left (>4), so it appends 4–7. At offset 8 there are 2 left, so it
            // finishes with those 2 and the commit.
            c.offset += uploadChunkSize;
            c.stage =
                c.size - c.offset > uploadChunkSize ? Call::Stage::SessionAppend : Call::Stage::SessionFinish;
            send(find(c.id));
            return;
        }
        // A single upload and a session finish both answer with the stored file's metadata.
        auto metadata = CloudStorageMetadata::fromJSON(answer);
        if (!metadata) {
            fail(c.id,
                 errorOf(CloudStorageError::Kind::BadResponse, "upload answer does not read", r.status));
            return;
        }
        end(c.id);
        auto keep = shared_from_this();
        if (auto d = delegate()) d->uploadedFile(*this, destination, sourcePath, *metadata);
    };
    send(call);
}

// --- download ---

void CloudStorageClient::loadFile(const std::string& path, const std::string& destinationPath) {
    auto call = std::make_shared<Call>();
    call->onFailure = [this, path, destinationPath](const CloudStorageError& error) {
        if (auto d = delegate()) d->loadFileFailed(*this, path, destinationPath, error);
    };
    uint64_t id = add(call);
    // Beside the destination, so that taking its place is one rename; hidden meanwhile.
    std::string pattern =
        FileManager::join(FileManager::deletingLastPathComponent(destinationPath), ".tarskdl-cloud-XXXXXX");
    // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    // Fails on the next turn if no file can be made in the destination's folder, for instance when
    // that folder does not exist.
    if (fd < 0) {
        std::string why = "cannot write beside " + destinationPath + ": " + std::strerror(errno);
        dispatchMain([w = weak_from_this(), id, why] {
            if (auto self = w.lock()) self->fail(id, errorOf(CloudStorageError::Kind::LocalFile, why));
        });
        return;
    }
    ::close(fd);
    // Only the path is kept; the request writes into the file by name, and from here the Call's
    // destructor removes it unless the rename succeeds.
    call->temporaryPath = name.data();
    call->build = [this, path](Call& c, const std::string& token) {
        CloudStorageRequest::Spec spec;
        spec.url = session_->configuration().contentAddress("/2/files/download");
        spec.headers = {{"Authorization", "Bearer " + token},
                        {"Dropbox-API-Arg", headerJSON({{"path", path}})}};
        // The response body is written into the temporary file instead of being held in memory.
        spec.responseFile = c.temporaryPath;
        return spec;
    };
    call->onSuccess = [this, destinationPath](Call& c, CloudStorageRequest::Response& r) {
        // The file's metadata comes in a response header, since the body is the file itself.
        auto result = r.headers.find("Dropbox-API-Result");
        std::optional<CloudStorageMetadata> metadata;
        if (result != r.headers.end())
            metadata = CloudStorageMetadata::fromJSON(json::parse(result->second, nullptr, false));
        if (!metadata) {
            fail(c.id,
                 errorOf(CloudStorageError::Kind::BadResponse, "download answer does not read", r.status));
            return;
        }
        // The bytes written must match the announced size: 1000 announced and 600 written fails as
        // Network.
        if (metadata->totalBytes != r.fileBytes) {
            fail(c.id, errorOf(CloudStorageError::Kind::Network, "download cut short", r.status));
            return;
        }
        // The temporary file was made private; the downloaded file is an ordinary one.
        ::chmod(c.temporaryPath.c_str(), 0644);
        // rename replaces any existing destination in one step; if it fails, the Call's destructor
        // still removes the temporary file.
        if (::rename(c.temporaryPath.c_str(), destinationPath.c_str()) != 0) {
            fail(c.id, errorOf(CloudStorageError::Kind::LocalFile,
                               "cannot write " + destinationPath + ": " + std::strerror(errno)));
            return;
        }
        // Cleared so that destroying the Call does not unlink the file now at the destination.
        c.temporaryPath.clear();
        end(c.id);
        auto keep = shared_from_this();
        if (auto d = delegate()) d->loadedFile(*this, destinationPath, *metadata);
    };
    send(call);
}

// --- delete and move ---

void CloudStorageClient::deletePath(const std::string& path) {
    auto call = std::make_shared<Call>();
    call->build = [this, path](Call&, const std::string& token) {
        CloudStorageRequest::Spec spec;
        spec.url = session_->configuration().apiAddress("/2/files/delete_v2");
        spec.body = dumpBody({{"path", path}});
        spec.contentType = "application/json";
        spec.headers = {{"Authorization", "Bearer " + token}};
        return spec;
    };
    // Any success answer counts; its body is not read.
    call->onSuccess = [this, path](Call& c, CloudStorageRequest::Response&) {
        end(c.id);
        auto keep = shared_from_this();
        if (auto d = delegate()) d->deletedPath(*this, path);
    };
    call->onFailure = [this, path](const CloudStorageError& error) {
        if (auto d = delegate()) d->deletePathFailed(*this, path, error);
    };
    add(call);
    send(call);
}

void CloudStorageClient::moveFrom(const std::string& fromPath, const std::string& toPath) {
    auto call = std::make_shared<Call>();
    call->build = [this, fromPath, toPath](Call&, const std::string& token) {
        CloudStorageRequest::Spec spec;
        spec.url = session_->configuration().apiAddress("/2/files/move_v2");
        // autorename false makes an occupied toPath fail instead of the item getting a new name.
        spec.body = dumpBody({{"from_path", fromPath}, {"to_path", toPath}, {"autorename", false}});
        spec.contentType = "application/json";
        spec.headers = {{"Authorization", "Bearer " + token}};
        return spec;
    };
    call->onSuccess = [this, fromPath](Call& c, CloudStorageRequest::Response& r) {
        auto answer = json::parse(r.body, nullptr, false);
        std::optional<CloudStorageMetadata> metadata;
        // The moved item's metadata is read only from the answer's "metadata" object; anything
        // else is a BadResponse.
        if (answer.is_object() && answer.contains("metadata"))
            metadata = CloudStorageMetadata::fromJSON(answer["metadata"]);
        if (!metadata) {
            fail(c.id, errorOf(CloudStorageError::Kind::BadResponse, "move answer does not read", r.status));
            return;
        }
        end(c.id);
        auto keep = shared_from_this();
        // The delegate gets the old path together with the item's metadata at its new place.
        if (auto d = delegate()) d->movedPath(*this, fromPath, *metadata);
    };
    call->onFailure = [this, fromPath, toPath](const CloudStorageError& error) {
        if (auto d = delegate()) d->movePathFailed(*this, fromPath, toPath, error);
    };
    add(call);
    send(call);
}

}  // namespace tdl
