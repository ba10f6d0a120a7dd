/*
 * Runs one POST of the service's API on the shared HTTP engine and brings the answer back to the
 * main thread. The job sets up curl and feeds the body from memory or, by pread, from a file
 * slice. The answer body goes to memory under a cap or, for a 2xx status, into a file. finish
 * turns curl's failures into a CloudStorageError and hands the response to a function that posts
 * it with dispatchMain. The handle holds the only strong reference to the completion, so cancel()
 * or the handle's end drops it.
 */
#include "platform/services/CloudStorageRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpTransferJob.h"
#include "platform/net/UniqueFd.h"
#include "platform/services/ServiceEndpoint.h"

namespace tdl {

// The network-thread half of a call; every member is the network thread's once added.
class CloudStorageRequestJob : public HttpTransferJob {
  public:
    using Deliver = std::function<void(CloudStorageRequest::Response)>;
    CloudStorageRequestJob(CloudStorageRequest::Spec spec, Deliver deliver)
        : spec_(std::move(spec)), deliver_(std::move(deliver)) {}

    bool prepare(CURL* easy, CURLcode& result) override {
        curl_easy_setopt(easy, CURLOPT_URL, spec_.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed: a 3xx comes back as the answer.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, ServiceEndpoint::kUserAgent);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // curl keeps the list's pointer for the whole transfer, so headerList_ owns the list and
        // frees it with the job.
        curl_slist* list = nullptr;
        for (auto& [name, value] : spec_.headers)
            list = curl_slist_append(list, (name + ": " + value).c_str());
        // curl would announce a form otherwise; an empty value removes the field.
        list = curl_slist_append(list, spec_.contentType.empty()
                                           ? "Content-Type:"
                                           : ("Content-Type: " + spec_.contentType).c_str());
        // An empty Expect stops curl from waiting for a 100 Continue before it sends a large body.
        list = curl_slist_append(list, "Expect:");
        headerList_.reset(list);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        if (spec_.bodyFile) {
            bodyFd_.reset(::open(spec_.bodyFile->path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!bodyFd_) {
                localFailure("cannot read " + spec_.bodyFile->path + ": " + std::strerror(errno));
                result = CURLE_READ_ERROR;
                return false;
            }
            bodyOffset_ = spec_.bodyFile->offset;
            bodyLeft_ = spec_.bodyFile->length;
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CloudStorageRequestJob::readBody);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            // The slice's length is given, so curl sends a Content-Length and reads exactly that
            // many bytes through readBody.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLeft_));
        } else {
            // curl does not copy POSTFIELDS; spec_ owns the body for as long as the job lives.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, spec_.body.c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec_.body.size()));
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CloudStorageRequestJob::writeBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        installWatchdog(easy, spec_.idleTimeoutSeconds);
        collectHeaders(easy);
        result = CURLE_OK;
        return true;
    }

    bool onResponseHead(CURL*, long status, const HttpHeaders& headers) override {
        response_.status = status;
        response_.headers = headers;
        response_.body.clear();
        sinkFd_.reset();
        // Only a success body goes to the file, truncated and created with mode 0600; an error
        // answer stays in memory, where its summary can be read. Body and file are reset at each
        // head, so only the last answer's body remains.
        if (status >= 200 && status <= 299 && !spec_.responseFile.empty()) {
            sinkFd_.reset(::open(spec_.responseFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            if (!sinkFd_) {
                localFailure("cannot write " + spec_.responseFile + ": " + std::strerror(errno));
                return false;
            }
        }
        return true;
    }

    void finish(CURL*, CURLcode result, const char* errorText) override {
        sinkFd_.reset();
        bodyFd_.reset();
        // A failure already recorded, such as a local file error, wins over curl's code. Otherwise
        // an idle abort counts as TimedOut, an answer over the cap as BadResponse, and the rest as
        // Network, keeping any status already seen.
        if (!response_.failure && result != CURLE_OK) {
            CloudStorageError e;
            bool timedOut =
                result == CURLE_OPERATION_TIMEDOUT || (result == CURLE_ABORTED_BY_CALLBACK && idleTimedOut());
            e.kind = timedOut ? CloudStorageError::Kind::TimedOut : CloudStorageError::Kind::Network;
            if (tooLarge_) e.kind = CloudStorageError::Kind::BadResponse;
            e.status = response_.status;
            e.summary = errorText && *errorText ? errorText : curl_easy_strerror(result);
            response_.failure = e;
        }
        deliver_(std::move(response_));
    }

    void abandon() override {
        sinkFd_.reset();
        bodyFd_.reset();
    }

  private:
    void localFailure(std::string text) {
        CloudStorageError e;
        e.kind = CloudStorageError::Kind::LocalFile;
        e.summary = std::move(text);
        response_.failure = e;
    }

    static size_t readBody(char* buffer, size_t size, size_t count, void* self) {
        auto* job = static_cast<CloudStorageRequestJob*>(self);
        // Never more than the slice has left, and a 0 tells curl the body is complete. pread reads
        // at the slice's own offset: with offset 64 MiB and 64 KiB asked, it reads from 64 MiB and
        // the offset moves on by what was read.
        size_t want = std::min<uint64_t>(size * count, job->bodyLeft_);
        if (want == 0) return 0;
        ssize_t n = ::pread(job->bodyFd_.get(), buffer, want, static_cast<off_t>(job->bodyOffset_));
        if (n <= 0) {
            // The file shrank or cannot be read: the request must not go out short.
            job->localFailure("cannot read " + job->spec_.bodyFile->path);
            return CURL_READFUNC_ABORT;
        }
        job->bodyOffset_ += static_cast<uint64_t>(n);
        job->bodyLeft_ -= static_cast<uint64_t>(n);
        return static_cast<size_t>(n);
    }

    static size_t writeBody(char* data, size_t size, size_t count, void* self) {
        auto* job = static_cast<CloudStorageRequestJob*>(self);
        size_t n = size * count;
        if (job->sinkFd_) {
            size_t done = 0;
            // Partial writes loop and EINTR is retried; returning less than n makes curl end the
            // transfer with a write error.
            while (done < n) {
                ssize_t w = ::write(job->sinkFd_.get(), data + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    job->localFailure("cannot write " + job->spec_.responseFile + ": " +
                                      std::strerror(errno));
                    return 0;
                }
                done += static_cast<size_t>(w);
            }
            job->response_.fileBytes += n;
            return n;
        }
        // The cap is checked before appending: with 16 MiB allowed and 16 MiB − 10 bytes held, a
        // 16-byte chunk sets tooLarge_ and fails the call.
        if (job->response_.body.size() + n > job->spec_.maxResponseBytes) {
            job->tooLarge_ = true;
            return 0;
        }
        job->response_.body.append(data, n);
        return n;
    }

    CloudStorageRequest::Spec spec_;
    Deliver deliver_;
    CloudStorageRequest::Response response_;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList_{nullptr, &curl_slist_free_all};
    UniqueFd bodyFd_;
    uint64_t bodyOffset_ = 0;
    uint64_t bodyLeft_ = 0;
    UniqueFd sinkFd_;
    bool tooLarge_ = false;
};

std::unique_ptr<CloudStorageRequest> CloudStorageRequest::start(Spec spec, Completion done) {
    std::unique_ptr<CloudStorageRequest> request(new CloudStorageRequest);
    request->done_ = std::make_shared<Completion>(std::move(done));
    std::weak_ptr<Completion> target = request->done_;
    std::weak_ptr<bool> finished = request->finished_;
    // The job holds only weak references, so cancelling or ending the handle leaves a queued
    // delivery with nothing to run.
    request->job_ = std::make_shared<CloudStorageRequestJob>(std::move(spec), [target, finished](Response r) {
        dispatchMain([target, finished, r = std::move(r)]() mutable {
            auto fn = target.lock();
            auto flag = finished.lock();
            // A cleared completion, a handle that is gone or an empty function drops the answer.
            // Otherwise finished is set before the call, so a cancel() made inside the completion
            // does not cancel the engine's job.
            if (!fn || !flag || !*fn) return;
            *flag = true;
            // Moved out first: the completion may end the handle that holds it.
            Completion call = std::move(*fn);
            call(std::move(r));
        });
    });
    HttpEngine::shared().add(request->job_);
    return request;
}

CloudStorageRequest::~CloudStorageRequest() {
    cancel();
}

void CloudStorageRequest::cancel() {
    // Dropping the completion first stops any delivery already on its way; the engine is asked to
    // cancel only while the job has not finished.
    done_.reset();
    if (job_) {
        if (!*finished_) HttpEngine::shared().cancel(job_);
        job_.reset();
    }
}

}  // namespace tdl
