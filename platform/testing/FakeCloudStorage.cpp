#include "platform/testing/FakeCloudStorage.h"

#include <glib.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "platform/foundation/Config.h"

namespace tdl {

using json = nlohmann::json;

namespace {

// The key under which names are stored. Names that differ only in case fold to the same key and so
// refer to one file, and the folding follows Unicode rather than ASCII lowercasing.
std::string folded(const std::string& name) {
    gchar* f = g_utf8_casefold(name.c_str(), static_cast<gssize>(name.size()));
    std::string text(f);
    g_free(f);
    return text;
}

void answerJSON(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The error tag is the summary up to its first '/': "path/conflict/file" gives tag "path" and
// error_summary "path/conflict/file/..".
void answerError(httplib::Response& res, int status, const std::string& summary) {
    std::string tag = summary.substr(0, summary.find('/'));
    answerJSON(res, status, {{"error_summary", summary + "/.."}, {"error", {{".tag", tag}}}});
}

// "/name" -> "name"; nullopt for anything but one component under the root.
std::optional<std::string> nameOf(const std::string& path) {
    // Only flat names under the root are accepted: "/a.txt" gives "a.txt", while "", "/", "a.txt"
    // and "/dir/a.txt" give nullopt.
    if (path.size() < 2 || path[0] != '/' || path.find('/', 1) != std::string::npos) return std::nullopt;
    return path.substr(1);
}

// The S256 challenge is the SHA-256 of the verifier, in base64url without padding. The 32-byte
// digest encodes to 44 characters, and dropping the one '=' leaves 43, which is compared with the
// challenge stored at authorization.
std::string challengeOf(const std::string& verifier) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(verifier.data()),
                      static_cast<gssize>(verifier.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* b = g_base64_encode(digest, length);
    std::string text(b);
    g_free(b);
    while (!text.empty() && text.back() == '=') text.pop_back();
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

bool contentTypeIs(const httplib::Request& req, const std::string& type) {
    std::string value = req.get_header_value("Content-Type");
    // Parameters after ';' are ignored, so "application/json; charset=utf-8" matches
    // "application/json".
    return value.substr(0, value.find(';')) == type;
}

}  // namespace

// UTC in ISO 8601 with a trailing Z, e.g. 0 gives "1970-01-01T00:00:00Z".
std::string FakeCloudStorage::formatDate(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

json FakeCloudStorage::fileJSON(const File& f) const {
    // Both dates use serverModified. The id is built from the rev, so it changes with every upload
    // that replaces the file.
    return {{".tag", "file"},
            {"name", f.name},
            {"path_lower", "/" + folded(f.name)},
            {"path_display", "/" + f.name},
            {"id", "id:" + f.rev},
            {"client_modified", formatDate(f.serverModified)},
            {"server_modified", formatDate(f.serverModified)},
            {"rev", f.rev},
            {"size", f.bytes.size()}};
}

void FakeCloudStorage::route(const std::string& path,
                             std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    // Pattern characters are escaped so that the path matches only itself; an unescaped '.' would
    // match any character.
    std::string pattern;
    for (char c : path) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    server_.post(pattern, [this, path, handler](const httplib::Request& req, httplib::Response& res) {
        bool hold = false;
        {
            std::lock_guard lock(mutex_);
            // A hold is used once. It is erased under the lock, so only the next request to this
            // path waits, and the wait happens outside the lock so other requests are still
            // served.
            hold = holds_.erase(path) > 0;
        }
        if (hold) server_.waitForRelease();
        // For each request the order is hold, then injected failure, then the real handler. An
        // injected failure skips authorization and every other check.
        if (injected(req, res)) return;
        handler(req, res);
    });
}

bool FakeCloudStorage::injected(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(req.path);
    // Each path has a queue of (status, retry) pairs, and each request takes one from the front. A
    // missing or empty queue lets the request through.
    if (it == failures_.end() || it->second.empty()) return false;
    auto [status, retry] = it->second.front();
    it->second.erase(it->second.begin());
    // A 429 gets a rate-limit body with retry_after, plus a Retry-After header only when retry is
    // not zero. A 401 reads as an invalid token, and any other status gets a plain-text body.
    if (status == 429) {
        if (retry) res.set_header("Retry-After", std::to_string(retry));
        answerJSON(res, 429,
                   {{"error_summary", "too_many_requests/.."},
                    {"error", {{".tag", "too_many_requests"}, {"retry_after", retry}}}});
    } else if (status == 401) {
        answerError(res, 401, "invalid_access_token");
    } else {
        res.status = status;
        res.set_content("injected failure", "text/plain");
    }
    return true;
}

std::optional<std::string> FakeCloudStorage::authorize(const httplib::Request& req, httplib::Response& res) {
    std::string value = req.get_header_value("Authorization");
    std::lock_guard lock(mutex_);
    // Tokens map to (account, expired). A header without the "Bearer " prefix or with an unknown
    // token is invalid. A known token marked by expireAccessTokens is reported as expired, so
    // clients can tell the two cases apart.
    auto it = value.rfind("Bearer ", 0) == 0 ? accessTokens_.find(value.substr(7)) : accessTokens_.end();
    if (it == accessTokens_.end()) {
        answerError(res, 401, "invalid_access_token");
        return std::nullopt;
    }
    if (it->second.second) {
        answerError(res, 401, "expired_access_token");
        return std::nullopt;
    }
    return it->second.first;
}

std::optional<json> FakeCloudStorage::argument(const httplib::Request& req, httplib::Response& res) {
    // Content calls carry their JSON argument in this header. It must be non-empty, contain no
    // byte below 0x20 and no DEL, and parse to an object; otherwise the answer is a plain-text
    // 400.
    std::string header = req.get_header_value("Dropbox-API-Arg");
    bool ascii = std::all_of(header.begin(), header.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
    // Parsing without exceptions yields a discarded value on bad text, which fails the is_object
    // test.
    auto value = json::parse(header, nullptr, false);
    if (header.empty() || !ascii || !value.is_object()) {
        res.status = 400;
        res.set_content("Error in call: bad Dropbox-API-Arg header", "text/plain");
        return std::nullopt;
    }
    return value;
}

void FakeCloudStorage::store(const std::string& account, const json& commit, std::string bytes,
                             httplib::Response& res) {
    // The commit's path must be a single name under the root, otherwise the answer is 409
    // malformed_path.
    auto name = nameOf(commit.value("path", std::string()));
    if (!name) {
        answerError(res, 409, "path/malformed_path");
        return;
    }
    std::lock_guard lock(mutex_);
    auto& files = accounts_[account].files;
    auto existing = files.find(folded(*name));
    // A missing mode means "add". An existing file may be replaced only by an object mode tagged
    // "update" whose rev equals the file's current rev, and not with autorename. A string mode
    // such as "add" or "overwrite" therefore conflicts with any existing file.
    const json& mode = commit.contains("mode") ? commit["mode"] : json("add");
    if (existing != files.end()) {
        bool update = mode.is_object() && mode.value(".tag", "") == "update";
        if (!update || mode.value("update", "") != existing->second.rev ||
            commit.value("autorename", false)) {
            answerError(res, 409, "path/conflict/file");
            return;
        }
    } else if (accounts_[account].folders.count(*name)) {
        answerError(res, 409, "path/conflict/folder");
        return;
    }
    File f;
    // An update keeps the stored name's case: uploading "A.TXT" over "a.txt" leaves the name
    // "a.txt".
    f.name = existing != files.end() ? existing->second.name : *name;
    f.bytes = std::move(bytes);
    // Every store takes a fresh rev from the shared counter, so an update that names the previous
    // rev conflicts after any later write.
    f.rev = "0" + std::to_string(++counter_) + "a1b2c3";
    f.serverModified = static_cast<int64_t>(time(nullptr));
    // Stored under the folded name, replacing any earlier entry with that key.
    files[folded(*name)] = f;
    answerJSON(res, 200, [&] {
        json j = fileJSON(f);
        j.erase(".tag");  // an upload's answer carries none
        return j;
    }());
}

FakeCloudStorage::FakeCloudStorage() {
    // --- sign-in ---
    server_.get("/oauth2/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        std::string redirect = req.get_param_value("redirect_uri");
        std::string state = req.get_param_value("state");
        std::lock_guard lock(mutex_);
        if (req.get_param_value("client_id") != appKey_ || req.get_param_value("response_type") != "code" ||
            req.get_param_value("code_challenge_method") != "S256" || redirect.empty()) {
            res.status = 400;
            res.set_content("bad authorization request", "text/plain");
            return;
        }
        // state is percent-escaped so that any characters survive inside the query string.
        gchar* escapedState = g_uri_escape_string(state.c_str(), nullptr, FALSE);
        std::string query = "?state=" + std::string(escapedState);
        g_free(escapedState);
        if (signingInAccount_.empty()) {
            query += "&error=access_denied";
        } else {
            std::string code = "code" + std::to_string(++counter_);
            // The grant keeps the account, challenge and redirect for the token exchange. Codes
            // can be used once, because the exchange erases them.
            grants_[code] =
                Grant{signingInAccount_, req.get_param_value("code_challenge"), redirect, appKey_};
            query += "&code=" + code;
        }
        res.status = 302;
        res.set_header("Location", redirect + query);
    });
    server_.post("/oauth2/token", [this](const httplib::Request& req, httplib::Response& res) {
        // Registered directly rather than through route, so it takes injected failures but never
        // holds.
        if (injected(req, res)) return;
        std::lock_guard lock(mutex_);
        // Records whether any token request sent a client secret; secretWasSent reports it.
        if (req.has_param("client_secret")) secretSent_ = true;
        std::string grant = req.get_param_value("grant_type");
        auto refuse = [&] { answerJSON(res, 400, {{"error", "invalid_grant"}}); };
        // Every refusal looks the same, 400 invalid_grant, whether the client id, code, redirect,
        // verifier, refresh token or grant type was wrong.
        if (req.get_param_value("client_id") != appKey_) return refuse();
        std::string account;
        std::string refresh;
        if (grant == "authorization_code") {
            auto it = grants_.find(req.get_param_value("code"));
            // The code must exist, redirect_uri must equal the one given at authorization, and the
            // verifier's S256 challenge must match the stored one.
            if (it == grants_.end() || it->second.redirectURI != req.get_param_value("redirect_uri") ||
                challengeOf(req.get_param_value("code_verifier")) != it->second.challenge)
                return refuse();
            account = it->second.account;
            grants_.erase(it);
            // Only the code exchange issues a refresh token and answers with account_id and uid. A
            // refresh returns a new access token alone and is counted in refreshes_.
            refresh = "refresh" + std::to_string(++counter_);
            refreshTokens_[refresh] = account;
        } else if (grant == "refresh_token") {
            auto it = refreshTokens_.find(req.get_param_value("refresh_token"));
            if (it == refreshTokens_.end()) return refuse();
            account = it->second;
            ++refreshes_;
        } else {
            return refuse();
        }
        // Access tokens embed a counter value and the account: counter 3 with account "acct" gives
        // "access4-acct".
        std::string access = "access" + std::to_string(++counter_) + "-" + account;
        accessTokens_[access] = {account, false};
        json answer = {{"access_token", access}, {"token_type", "bearer"}, {"expires_in", 14400}};
        if (!refresh.empty()) {
            answer["refresh_token"] = refresh;
            answer["account_id"] = account;
            answer["uid"] = "12345";
        }
        answerJSON(res, 200, answer);
    });

    // --- listing ---
    auto list = [this](const httplib::Request& req, httplib::Response& res, bool continued) {
        // A listing needs a JSON content type and a valid token. A fresh listing accepts only the
        // root path "", and a missing path defaults to "x" and fails.
        if (!contentTypeIs(req, "application/json")) {
            res.status = 400;
            res.set_content("Error in call: bad Content-Type", "text/plain");
            return;
        }
        auto account = authorize(req, res);
        if (!account) return;
        auto body = json::parse(req.body, nullptr, false);
        size_t offset = 0;
        // Cursors read "cursor-N", where N is the offset of the next entry. Any other cursor is
        // answered with reset.
        if (continued) {
            std::string cursor = body.is_object() ? body.value("cursor", "") : "";
            if (cursor.rfind("cursor-", 0) != 0) return answerError(res, 409, "reset");
            offset = std::stoul(cursor.substr(7));
        } else if (!body.is_object() || body.value("path", "x") != "") {
            return answerError(res, 409, "path/not_found");
        }
        std::lock_guard lock(mutex_);
        auto& a = accounts_[*account];
        // Folders come before files, and each page holds pageSize_ entries from offset. With 3
        // folders, 2 files and page size 2, the pages hold 2, 2 and 1 entries, with cursors
        // cursor-2, cursor-4 and cursor-5 and has_more true, true and false.
        std::vector<json> all;
        for (auto& name : a.folders)
            all.push_back({{".tag", "folder"},
                           {"name", name},
                           {"path_lower", "/" + folded(name)},
                           {"path_display", "/" + name},
                           {"id", "id:folder-" + name}});
        for (auto& [key, f] : a.files) all.push_back(fileJSON(f));
        json entries = json::array();
        for (size_t i = offset; i < all.size() && i < offset + pageSize_; ++i) entries.push_back(all[i]);
        size_t next = std::min(all.size(), offset + pageSize_);
        answerJSON(res, 200,
                   {{"entries", entries},
                    {"cursor", "cursor-" + std::to_string(next)},
                    {"has_more", next < all.size()}});
    };
    route("/2/files/list_folder", [list](auto& req, auto& res) { list(req, res, false); });
    route("/2/files/list_folder/continue", [list](auto& req, auto& res) { list(req, res, true); });

    // --- uploads ---
    route("/2/files/upload", [this](const httplib::Request& req, httplib::Response& res) {
        // A single upload sends the raw bytes in the body and the commit in the argument header.
        if (!contentTypeIs(req, "application/octet-stream")) {
            res.status = 400;
            res.set_content("Error in call: bad Content-Type", "text/plain");
            return;
        }
        auto account = authorize(req, res);
        if (!account) return;
        auto arg = argument(req, res);
        if (!arg) return;
        store(*account, *arg, req.body, res);
    });
    route("/2/files/upload_session/start", [this](const httplib::Request& req, httplib::Response& res) {
        auto account = authorize(req, res);
        // The start call checks the token and the argument but not the content type. Its body
        // becomes the session's first bytes, and the argument's contents are not read.
        if (!account || !argument(req, res)) return;
        std::lock_guard lock(mutex_);
        std::string id = "session" + std::to_string(++counter_);
        sessions_[id].bytes = req.body;
        answerJSON(res, 200, {{"session_id", id}});
    });
    // Used by both append and finish. The cursor's offset must equal the bytes already held, so
    // after a 5-byte start the next call must give offset 5. On success the body is added to the
    // session.
    auto append = [this](const httplib::Request& req, httplib::Response& res, const json& arg) -> bool {
        std::lock_guard lock(mutex_);
        auto cursor = arg.value("cursor", json::object());
        auto it = sessions_.find(cursor.value("session_id", ""));
        if (it == sessions_.end()) {
            answerError(res, 409, "lookup_failed/not_found");
            return false;
        }
        if (cursor.value("offset", uint64_t(0)) != it->second.bytes.size()) {
            answerError(res, 409, "lookup_failed/incorrect_offset");
            return false;
        }
        it->second.bytes += req.body;
        return true;
    };
    route("/2/files/upload_session/append_v2",
          [this, append](const httplib::Request& req, httplib::Response& res) {
              auto account = authorize(req, res);
              if (!account) return;
              auto arg = argument(req, res);
              if (!arg || !append(req, res, *arg)) return;
              answerJSON(res, 200, nullptr);
          });
    route("/2/files/upload_session/finish",
          [this, append](const httplib::Request& req, httplib::Response& res) {
              auto account = authorize(req, res);
              if (!account) return;
              auto arg = argument(req, res);
              if (!arg || !append(req, res, *arg)) return;
              std::string bytes;
              {
                  std::lock_guard lock(mutex_);
                  // The session was found by append under its own lock. Its bytes move into the
                  // commit and the session is erased, so a finished session id is then unknown.
                  auto it = sessions_.find((*arg)["cursor"].value("session_id", ""));
                  bytes = std::move(it->second.bytes);
                  sessions_.erase(it);
              }
              // A missing commit becomes an empty object, whose absent path ends in
              // malformed_path.
              store(*account, arg->value("commit", json::object()), std::move(bytes), res);
          });

    // --- download ---
    route("/2/files/download", [this](const httplib::Request& req, httplib::Response& res) {
        // A download must carry no body and no Content-Type. Its path comes from the argument
        // header, and its metadata returns in the Dropbox-API-Result header.
        if (!req.body.empty() || !req.get_header_value("Content-Type").empty()) {
            res.status = 400;
            res.set_content("Error in call: a download takes no body", "text/plain");
            return;
        }
        auto account = authorize(req, res);
        if (!account) return;
        auto arg = argument(req, res);
        if (!arg) return;
        auto name = nameOf(arg->value("path", ""));
        std::lock_guard lock(mutex_);
        auto& files = accounts_[*account].files;
        auto it = name ? files.find(folded(*name)) : files.end();
        if (it == files.end()) return answerError(res, 409, "path/not_found");
        // Non-ASCII characters are escaped so that the metadata fits in a header as ASCII.
        res.set_header("Dropbox-API-Result", fileJSON(it->second).dump(-1, ' ', true));
        // The cut applies once, because the flag is cleared as it is read. The full length is
        // announced but only the first half is written, 5 of 10 bytes, and the next call, at
        // offset 5, returns false so the connection ends short.
        if (std::exchange(cutDownload_, false)) {
            // Copied into a shared_ptr so the provider still has the bytes after the lock is
            // released and the handler returns.
            auto bytes = std::make_shared<std::string>(it->second.bytes);
            res.set_content_provider(bytes->size(), "application/octet-stream",
                                     [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // half, then the connection goes
                                         sink.write(bytes->data(), bytes->size() / 2);
                                         return true;
                                     });
            return;
        }
        res.set_content(it->second.bytes, "application/octet-stream");
    });

    // --- delete and move ---
    route("/2/files/delete_v2", [this](const httplib::Request& req, httplib::Response& res) {
        // A file is looked up by folded name first, then a folder by exact name. A malformed body
        // or path, or a name that matches neither, gets 409 path_lookup/not_found.
        if (!contentTypeIs(req, "application/json")) {
            res.status = 400;
            return;
        }
        auto account = authorize(req, res);
        if (!account) return;
        auto body = json::parse(req.body, nullptr, false);
        auto name = body.is_object() ? nameOf(body.value("path", "")) : std::nullopt;
        std::lock_guard lock(mutex_);
        auto& a = accounts_[*account];
        if (name) {
            if (auto it = a.files.find(folded(*name)); it != a.files.end()) {
                json metadata = fileJSON(it->second);
                a.files.erase(it);
                return answerJSON(res, 200, {{"metadata", metadata}});
            }
            if (a.folders.erase(*name))
                return answerJSON(
                    res, 200,
                    {{"metadata", {{".tag", "folder"}, {"name", *name}, {"path_display", "/" + *name}}}});
        }
        answerError(res, 409, "path_lookup/not_found");
    });
    // Moves files only. The destination may equal an existing key only when it folds to the
    // source, so "a.txt" to "A.TXT" renames in place. This route makes no content-type check.
    route("/2/files/move_v2", [this](const httplib::Request& req, httplib::Response& res) {
        auto account = authorize(req, res);
        if (!account) return;
        auto body = json::parse(req.body, nullptr, false);
        auto from = body.is_object() ? nameOf(body.value("from_path", "")) : std::nullopt;
        auto to = body.is_object() ? nameOf(body.value("to_path", "")) : std::nullopt;
        std::lock_guard lock(mutex_);
        auto& files = accounts_[*account].files;
        auto it = from ? files.find(folded(*from)) : files.end();
        if (it == files.end() || !to) return answerError(res, 409, "from_lookup/not_found");
        if (files.count(folded(*to)) && folded(*to) != folded(*from))
            return answerError(res, 409, "to/conflict/file");
        // The moved file keeps its rev and dates; only its name changes.
        File f = it->second;
        files.erase(it);
        f.name = *to;
        files[folded(*to)] = f;
        answerJSON(res, 200, {{"metadata", fileJSON(f)}});
    });
}

FakeCloudStorage::~FakeCloudStorage() = default;

void FakeCloudStorage::becomeTheProgramsService(const std::string& appKey, const std::string& appSecret) {
    // Points all three service address keys at this server and stores the app key and secret, so
    // the program signs in here. redirectPort_ is created on the first call and reused after that.
    for (const char* key : {"DropboxAPIURL", "DropboxContentURL", "DropboxWebURL"}) Config::set(key, url());
    Config::set("DropboxAppKey", appKey);
    Config::set("DropboxAppSecret", appSecret);
    if (!redirectPort_) redirectPort_.emplace();
    Config::set("DropboxRedirectPort", std::to_string(redirectPort_->port()));
}

void FakeCloudStorage::setAppKey(std::string key) {
    std::lock_guard lock(mutex_);
    appKey_ = std::move(key);
}

FakeCloudStorage::Tokens FakeCloudStorage::issueTokens(const std::string& account) {
    std::lock_guard lock(mutex_);
    // Creates the account if it is absent, so it exists even with no files. The two tokens take
    // two successive counter values.
    accounts_[account];
    Tokens t{"access" + std::to_string(++counter_) + "-" + account, "refresh" + std::to_string(++counter_)};
    accessTokens_[t.accessToken] = {account, false};
    refreshTokens_[t.refreshToken] = account;
    return t;
}

void FakeCloudStorage::expireAccessTokens(const std::string& account) {
    std::lock_guard lock(mutex_);
    // Tokens are marked rather than removed, so authorize answers expired_access_token for them
    // instead of invalid_access_token.
    for (auto& [token, entry] : accessTokens_)
        if (entry.first == account) entry.second = true;
}

void FakeCloudStorage::revokeRefreshTokens(const std::string& account) {
    std::lock_guard lock(mutex_);
    // Refresh requests with these tokens are then refused with invalid_grant. Access tokens
    // already issued keep working.
    std::erase_if(refreshTokens_, [&](const auto& e) { return e.second == account; });
}

void FakeCloudStorage::setSigningInAccount(std::string account) {
    std::lock_guard lock(mutex_);
    signingInAccount_ = std::move(account);
}

bool FakeCloudStorage::secretWasSent() const {
    std::lock_guard lock(mutex_);
    return secretSent_;
}

int FakeCloudStorage::refreshCount() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

FakeCloudStorage::File FakeCloudStorage::putFile(const std::string& account, const std::string& name,
                                                 const std::string& bytes, int64_t serverModified) {
    std::lock_guard lock(mutex_);
    File f;
    f.name = name;
    f.bytes = bytes;
    f.rev = "0" + std::to_string(++counter_) + "f00d";
    // Zero means the current time; any other value is taken as the server modification time in
    // seconds.
    f.serverModified = serverModified ? serverModified : static_cast<int64_t>(time(nullptr));
    // Replaces any file whose name folds to the same key and takes the new name's case.
    accounts_[account].files[folded(name)] = f;
    return f;
}

void FakeCloudStorage::putFolder(const std::string& account, const std::string& name) {
    std::lock_guard lock(mutex_);
    accounts_[account].folders.insert(name);
}

std::optional<FakeCloudStorage::File> FakeCloudStorage::file(const std::string& account,
                                                             const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto a = accounts_.find(account);
    if (a == accounts_.end()) return std::nullopt;
    auto it = a->second.files.find(folded(name));
    if (it == a->second.files.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FakeCloudStorage::fileNames(const std::string& account) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (auto a = accounts_.find(account); a != accounts_.end())
        for (auto& [key, f] : a->second.files) names.push_back(f.name);
    // Sorted by the displayed name, not by the folded key.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FakeCloudStorage::folderNames(const std::string& account) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (auto a = accounts_.find(account); a != accounts_.end())
        names.assign(a->second.folders.begin(), a->second.folders.end());
    return names;
}

void FakeCloudStorage::setPageSize(size_t entries) {
    std::lock_guard lock(mutex_);
    // At least one entry per page, so 0 becomes 1 and a listing always advances.
    pageSize_ = std::max<size_t>(1, entries);
}

void FakeCloudStorage::failNext(const std::string& path, int status, int count, int retryAfterSeconds) {
    std::lock_guard lock(mutex_);
    // Appends count entries, which queue behind any already set. path must equal the request path
    // exactly, e.g. "/oauth2/token".
    for (int i = 0; i < count; ++i) failures_[path].emplace_back(status, retryAfterSeconds);
}

void FakeCloudStorage::holdNext(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A set: calling this twice before a request still holds only that one request.
    holds_.insert(path);
}

void FakeCloudStorage::cutNextDownload() {
    std::lock_guard lock(mutex_);
    // Applies to the next download only; the download route clears the flag when it uses it.
    cutDownload_ = true;
}

}  // namespace tdl
