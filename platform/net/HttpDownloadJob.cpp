#include "platform/net/HttpDownloadJob.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpHeaderValue.h"
#include "platform/net/HttpRequest.h"

namespace tdl {

namespace {

// A validator usable in If-Range: a strong ETag, else Last-Modified.
std::string validatorOf(const HttpHeaders& headers) {
    auto etag = headers.find("ETag");
    if (etag != headers.end() && !etag->second.empty() && etag->second.rfind("W/", 0) != 0) {
        return etag->second;
    }
    auto lm = headers.find("Last-Modified");
    return lm == headers.end() ? std::string() : lm->second;
}

// The content coding of a response, "" for none (identity).
std::string encodingOf(const HttpHeaders& headers) {
    auto it = headers.find("Content-Encoding");
    if (it == headers.end()) return {};
    std::string e = asciiLower(trimWhitespace(it->second));
    return e == "identity" ? std::string() : e;
}

std::optional<HttpHeaderValue::ContentRange> contentRangeOf(const HttpHeaders& headers) {
    auto it = headers.find("Content-Range");
    if (it == headers.end()) return std::nullopt;
    return HttpHeaderValue::contentRange(it->second);
}

// What is kept beside a held part: the validator of the answer it came from
// (first line, may be empty) and that answer's content coding (second line,
// absent for identity). Files from before the coding was kept have one line.
struct HeldPartRecord {
    std::string validator;
    std::string encoding;
};

HeldPartRecord readRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    HeldPartRecord r;
    std::string line;
    if (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        r.validator = line;
    }
    if (std::getline(in, line)) {
        r.encoding = asciiLower(trimWhitespace(line));
        if (r.encoding == "identity") r.encoding.clear();
    }
    return r;
}

// The free space is read again at least this often while a body is written,
// so that other writers on the same disk are noticed.
constexpr uint64_t kFreeSpaceRecheckBytes = 1024 * 1024;

// What all transfers together may still write before each reads the free
// space again (the sum of their allowances). One that reads it keeps the
// others' part aside, so that together they never write into the reserve
// (a little too carefully when the others write to another disk).
std::atomic<uint64_t> g_allowances{0};

}  // namespace

HttpDownloadJob::HttpDownloadJob(std::weak_ptr<HttpRequest> owner, long attempt, Settings settings)
    : owner_(std::move(owner)), attempt_(attempt), s_(std::move(settings)) {}

HttpDownloadJob::~HttpDownloadJob() {
    closeFile();
    if (headerList_) {
        curl_slist_free_all(headerList_);
    }
}

bool HttpDownloadJob::prepare(CURL* easy, CURLcode& result) {
    easy_ = easy;
    const std::string& temp = s_.temporaryPath;
    // A held part is continued only when asked to; otherwise it stays as it
    // is until a body that replaces it arrives (an error answer leaves it).
    if (!temp.empty() && s_.resume && !s_.fromZero) {
        struct stat st {};
        if (::stat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            offset_ = st.st_size;
            HeldPartRecord record = readRecord(HttpRequest::validatorPath(temp));
            storedValidator_ = record.validator;
            storedEncoding_ = record.encoding;
        }
    }
    curl_easy_setopt(easy, CURLOPT_URL, s_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, s_.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    installWatchdog(easy, s_.timeOutSeconds);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (!s_.userAgent.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, s_.userAgent.c_str());
    }
    for (const auto& [k, v] : s_.headers) {
        headerList_ = curl_slist_append(headerList_, (k + ": " + v).c_str());
    }
    if (!s_.headers.count("Accept-Encoding")) {
        // The bytes are stored as they come and ranges count them: ask for
        // them unencoded (curl decodes nothing, as no encoding is set on it).
        headerList_ = curl_slist_append(headerList_, "Accept-Encoding: identity");
    }
    if (offset_ > 0) {
        std::string range = std::to_string(offset_) + "-";
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        if (!storedValidator_.empty()) {
            headerList_ = curl_slist_append(headerList_, ("If-Range: " + storedValidator_).c_str());
        }
    }
    if (headerList_) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList_);
    }
    if (s_.credentials) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, s_.credentials->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, s_.credentials->password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    }
    if (s_.postBody) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s_.postBody->size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, s_.postBody->c_str());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpDownloadJob::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    collectHeaders(easy);
    result = CURLE_OK;
    return true;
}

bool HttpDownloadJob::onResponseHead(CURL* easy, long status, const HttpHeaders& headers) {
    status_ = status;
    headers_ = headers;
    sink_ = Sink::Undecided;
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    std::string effective = url ? url : s_.url;
    dispatchMain([w = owner_, a = attempt_, status, headers, effective] {
        if (auto r = w.lock()) {
            r->handleResponseHead(a, static_cast<int>(status), headers, effective);
        }
    });
    return true;
}

bool HttpDownloadJob::openFile(bool append) {
    closeFile();
    file_ = std::fopen(s_.temporaryPath.c_str(), append ? "ab" : "wb");
    if (!file_) {
        writeFailed_ = true;
        writeErrno_ = errno;
        return false;
    }
    if (!append) {
        std::string validator = validatorOf(headers_);
        std::string encoding = encodingOf(headers_);
        std::string vpath = HttpRequest::validatorPath(s_.temporaryPath);
        if ((validator.empty() && encoding.empty()) || !s_.resume) {
            ::unlink(vpath.c_str());
        } else {
            std::ofstream out(vpath, std::ios::binary | std::ios::trunc);
            out << validator << '\n';
            if (!encoding.empty()) {
                out << encoding << '\n';
            }
        }
    }
    return true;
}

void HttpDownloadJob::closeFile() {
    g_allowances -= std::exchange(allowance_, 0);
    if (file_) {
        if (std::fclose(file_) != 0) {
            writeFailed_ = true;
            writeErrno_ = errno;
        }
        file_ = nullptr;
    }
}

void HttpDownloadJob::decide(CURL* easy) {
    curl_off_t cl = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    kept_ = 0;
    received_ = 0;
    errorStatus_ = false;
    if (status_ == 401 && s_.authWanted) {
        sink_ = Sink::Discard;
        return;
    }
    if (s_.temporaryPath.empty()) {
        sink_ = Sink::Memory;
    } else if (offset_ > 0 && status_ == 416) {
        // Decided at the end: the held file may be whole already.
        sink_ = Sink::Discard;
        return;
    } else if (status_ >= 400) {
        // An error page is not the file, and the held part stays as it was.
        errorStatus_ = true;
        sink_ = Sink::Discard;
        return;
    } else if (offset_ > 0 && status_ == 206) {
        auto range = contentRangeOf(headers_);
        std::string validator = validatorOf(headers_);
        bool sameFile = storedValidator_.empty() || validator.empty() || validator == storedValidator_;
        // Bytes in another coding cannot follow the held ones.
        bool sameCoding = encodingOf(headers_) == storedEncoding_;
        if (!range || range->first != offset_ || !sameFile || !sameCoding) {
            sink_ = Sink::Restart;
            return;
        }
        if (!openFile(true)) {
            sink_ = Sink::Discard;
            return;
        }
        kept_ = offset_;
        sink_ = Sink::File;
    } else {
        // A whole body (200 to a range request included): the file starts again.
        if (!openFile(false)) {
            sink_ = Sink::Discard;
            return;
        }
        sink_ = Sink::File;
    }
    total_ = cl >= 0 ? cl + kept_ : -1;
    if (total_ >= 0) {
        dispatchMain([w = owner_, a = attempt_, t = total_, k = kept_] {
            if (auto r = w.lock()) {
                r->handleSize(a, t, k);
            }
        });
    }
    lastProgress_ = {};  // the first bytes are shown at once
}

size_t HttpDownloadJob::writeCallback(char* data, size_t size, size_t count, void* p) {
    auto* self = static_cast<HttpDownloadJob*>(p);
    size_t n = size * count;
    if (self->sink_ == Sink::Undecided) {
        self->decide(self->easy_);
    }
    switch (self->sink_) {
        case Sink::Restart:
            return 0;
        case Sink::Discard:
            return self->writeFailed_ ? 0 : n;
        case Sink::Memory:
            self->body_.append(data, n);
            break;
        case Sink::File:
            if (!self->roomFor(n)) {
                return 0;
            }
            if (std::fwrite(data, 1, n, self->file_) != n) {
                self->writeFailed_ = true;
                self->writeErrno_ = errno;
                return 0;
            }
            break;
        case Sink::Undecided:
            break;
    }
    self->received_ += static_cast<int64_t>(n);
    self->reportProgress(false);
    return n;
}

bool HttpDownloadJob::roomFor(size_t n) {
    if (n <= allowance_) {
        allowance_ -= n;
        g_allowances -= n;
        return true;
    }
    g_allowances -= std::exchange(allowance_, 0);
    // What stdio still holds counts as written.
    std::fflush(file_);
    struct statvfs vfs {};
    if (::fstatvfs(::fileno(file_), &vfs) != 0) {
        // Unknown: the write itself tells when the disk is full.
        allowance_ = kFreeSpaceRecheckBytes;
        g_allowances += allowance_;
        return true;
    }
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * block;
    uint64_t reserve = HttpRequest::freeSpaceReserve(static_cast<uint64_t>(vfs.f_blocks) * block);
    // One block more: a file takes whole blocks.
    uint64_t need = reserve + g_allowances.load() + n + block;
    if (free < need) {
        diskFull_ = true;
        freeBytes_ = free;
        reserveBytes_ = reserve;
        return false;
    }
    allowance_ = std::min(free - need, kFreeSpaceRecheckBytes);
    g_allowances += allowance_;
    return true;
}

void HttpDownloadJob::reportProgress(bool force) {
    if (total_ <= 0) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastProgress_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastProgress_ = now;
    float fraction = static_cast<float>(static_cast<double>(kept_ + received_) / static_cast<double>(total_));
    fraction = std::min(1.0f, fraction);
    dispatchMain([w = owner_, a = attempt_, fraction] {
        if (auto r = w.lock()) {
            r->handleProgress(a, fraction);
        }
    });
}

void HttpDownloadJob::finish(CURL* easy, CURLcode result, const char* errorText) {
    auto outcome = std::make_shared<HttpDownloadOutcome>();
    if (result == CURLE_ABORTED_BY_CALLBACK && idleTimedOut()) {
        result = CURLE_OPERATION_TIMEDOUT;
    }
    if (result == CURLE_OK && sink_ == Sink::Undecided) {
        decide(easy);  // a response without a body still makes its (empty) file
    }
    closeFile();
    outcome->result = result;
    outcome->errorText = errorText ? errorText : "";
    outcome->status = static_cast<int>(status_);
    outcome->headers = headers_;
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    outcome->url = url ? url : s_.url;
    curl_off_t cl = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    outcome->contentLength = cl;
    outcome->keptBytes = kept_;
    outcome->writeFailed = writeFailed_;
    outcome->diskFull = diskFull_ || (writeFailed_ && (writeErrno_ == ENOSPC || writeErrno_ == EDQUOT));
    outcome->freeBytes = freeBytes_;
    outcome->reserveBytes = reserveBytes_;
    outcome->errorStatus = errorStatus_;
    outcome->body = std::move(body_);
    if (sink_ == Sink::Restart) {
        outcome->restartFromZero = true;
    } else if (result == CURLE_OK && offset_ > 0 && status_ == 416) {
        // Only an answer that proves the held part whole (the same file, and
        // exactly its size) makes it the result; anything else starts over.
        auto range = contentRangeOf(headers_);
        std::string validator = validatorOf(headers_);
        bool sameFile = storedValidator_.empty() || validator.empty() || validator == storedValidator_;
        if (range && range->total == offset_ && sameFile) {
            outcome->rangeAlreadyComplete = true;
        } else {
            outcome->restartFromZero = true;
        }
    }
    dispatchMain([w = owner_, a = attempt_, outcome] {
        if (auto r = w.lock()) {
            r->handleOutcome(a, outcome);
        }
    });
}

void HttpDownloadJob::abandon() {
    closeFile();
}

}  // namespace tdl
