#include "platform/net/HttpDownloadJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <fstream>
#include <sstream>

#include "platform/foundation/RunLoop.h"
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

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// "bytes first-last/total" or "bytes */total"; the parts that are not numbers stay -1.
void parseContentRange(const std::string& v, int64_t& first, int64_t& total) {
    first = -1;
    total = -1;
    long long a = -1, b = -1, t = -1;
    if (std::sscanf(v.c_str(), "bytes %lld-%lld/%lld", &a, &b, &t) >= 1) {
        first = a;
        total = t;
    } else if (std::sscanf(v.c_str(), "bytes */%lld", &t) == 1) {
        total = t;
    }
}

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
    if (!temp.empty()) {
        if (s_.fromZero || !s_.resume) {
            ::unlink(HttpRequest::validatorPath(temp).c_str());
        }
        if (s_.fromZero) {
            ::unlink(temp.c_str());
        }
        struct stat st {};
        if (s_.resume && ::stat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            offset_ = st.st_size;
            storedValidator_ = readSmallFile(HttpRequest::validatorPath(temp));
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
        return false;
    }
    if (!append) {
        std::string validator = validatorOf(headers_);
        std::string vpath = HttpRequest::validatorPath(s_.temporaryPath);
        if (validator.empty() || !s_.resume) {
            ::unlink(vpath.c_str());
        } else {
            std::ofstream out(vpath, std::ios::binary | std::ios::trunc);
            out << validator << '\n';
        }
    }
    return true;
}

void HttpDownloadJob::closeFile() {
    if (file_) {
        if (std::fclose(file_) != 0) {
            writeFailed_ = true;
        }
        file_ = nullptr;
    }
}

void HttpDownloadJob::decide(CURL* easy) {
    curl_off_t cl = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    kept_ = 0;
    received_ = 0;
    if (status_ == 401 && s_.authWanted) {
        sink_ = Sink::Discard;
        return;
    }
    if (s_.temporaryPath.empty()) {
        sink_ = Sink::Memory;
    } else if (offset_ > 0 && status_ == 416) {
        sink_ = Sink::Discard;
        return;
    } else if (offset_ > 0 && status_ == 206) {
        int64_t first = -1, total = -1;
        auto cr = headers_.find("Content-Range");
        if (cr != headers_.end()) {
            parseContentRange(cr->second, first, total);
        }
        std::string validator = validatorOf(headers_);
        bool sameFile = storedValidator_.empty() || validator.empty() || validator == storedValidator_;
        if (first != offset_ || !sameFile) {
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
            if (std::fwrite(data, 1, n, self->file_) != n) {
                self->writeFailed_ = true;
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
    outcome->body = std::move(body_);
    if (sink_ == Sink::Restart) {
        outcome->restartFromZero = true;
    } else if (result == CURLE_OK && offset_ > 0 && status_ == 416) {
        int64_t first = -1, total = -1;
        auto cr = headers_.find("Content-Range");
        if (cr != headers_.end()) {
            parseContentRange(cr->second, first, total);
        }
        if (total == offset_) {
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
