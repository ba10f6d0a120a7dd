/*
 * Runs every transfer job on one background thread that drives a single curl multi handle. Other
 * threads queue Add and Cancel commands under the mutex and wake the multi handle. The thread's
 * loop drains those commands, performs the transfers, hands each finished handle to its job's
 * finish hook and then polls briefly. A cancel from another thread blocks on a ticket until the
 * loop has handled it. On shutdown the thread abandons every running and queued job before it
 * marks itself stopped.
 */
#include "platform/net/HttpEngine.h"

#include <algorithm>
#include <cstdlib>

#include "platform/net/CookieJar.h"

namespace tdl {

HttpEngine& HttpEngine::shared() {
    // Deliberately never destroyed: requests held by other static objects
    // may still talk to it while the process exits. Its thread is stopped by
    // the exit handler below, before those objects go away.
    static HttpEngine* engine = [] {
        auto* e = new HttpEngine;
        std::atexit([] { HttpEngine::shared().shutdown(); });
        return e;
    }();
    return *engine;
}

HttpEngine::HttpEngine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // The thread is started last, so run() never sees a null multi handle.
    thread_ = std::thread([this] { run(); });
}

HttpEngine::~HttpEngine() {
    shutdown();
}

void HttpEngine::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // A call from the network thread returns without stopping, because a thread cannot join
        // itself.
        if (stopping_ || onNetworkThread()) {
            return;
        }
        stopping_ = true;
    }
    // Interrupts curl_multi_poll so the loop rechecks stopping_ at once rather than after its 250
    // ms wait.
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) {
        thread_.join();
    }
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
}

void HttpEngine::add(std::shared_ptr<HttpTransferJob> job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            commands_.push_back(Command{Command::Add, std::move(job), 0});
            // An empty job below means it was queued; a job still held here was refused because
            // the engine is stopping, and it is abandoned outside the lock.
            job = nullptr;
        }
    }
    if (job) {
        job->abandon();
        return;
    }
    curl_multi_wakeup(multi_);
}

void HttpEngine::cancel(const std::shared_ptr<HttpTransferJob>& job) {
    if (!job) {
        return;
    }
    // On the network thread, for example from inside a hook, waiting for a ticket would never end,
    // because this thread is the one that processes commands; the job is removed directly.
    if (onNetworkThread()) {
        auto it =
            std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.job == job; });
        if (it != running_.end()) {
            removeRunning(static_cast<size_t>(it - running_.begin()));
            job->abandon();
        }
        return;
    }
    std::unique_lock lock(mutex_);
    if (stopped_) {
        return;
    }
    // Tickets rise in order: if this cancel gets ticket 5, processCommands raises doneTicket_ to
    // the highest ticket of its batch, and the wait below ends once that is 5 or more.
    long ticket = nextTicket_++;
    commands_.push_back(Command{Command::Cancel, job, ticket});
    lock.unlock();
    curl_multi_wakeup(multi_);
    lock.lock();
    doneCv_.wait(lock, [&] { return doneTicket_ >= ticket || stopped_; });
}

void HttpEngine::start(std::shared_ptr<HttpTransferJob> job) {
    CURL* easy = curl_easy_init();
    auto errorBuffer = std::make_unique<char[]>(CURL_ERROR_SIZE);
    errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    CookieJar::shared().attach(easy);
    CURLcode result = CURLE_OK;
    if (!job->prepare(easy, result)) {
        // A prepare that fails without setting a code is reported as CURLE_FAILED_INIT, so finish
        // never gets CURLE_OK for a transfer that did not run.
        job->finish(easy, result == CURLE_OK ? CURLE_FAILED_INIT : result, errorBuffer.get());
        curl_easy_cleanup(easy);
        return;
    }
    curl_multi_add_handle(multi_, easy);
    running_.push_back(Running{std::move(job), easy, std::move(errorBuffer)});
}

void HttpEngine::removeRunning(size_t index) {
    curl_multi_remove_handle(multi_, running_[index].easy);
    curl_easy_cleanup(running_[index].easy);
    running_.erase(running_.begin() + static_cast<long>(index));
}

void HttpEngine::processCommands() {
    std::vector<Command> commands;
    long lastTicket = 0;
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
    }
    for (auto& c : commands) {
        if (c.kind == Command::Add) {
            start(std::move(c.job));
            continue;
        }
        auto it =
            std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.job == c.job; });
        if (it != running_.end()) {
            removeRunning(static_cast<size_t>(it - running_.begin()));
            c.job->abandon();
        }
        lastTicket = std::max(lastTicket, c.ticket);
    }
    // Zero when the batch held only Add commands, so there is no waiter to wake.
    if (lastTicket) {
        std::lock_guard lock(mutex_);
        doneTicket_ = std::max(doneTicket_, lastTicket);
        doneCv_.notify_all();
    }
}

void HttpEngine::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
        }
        processCommands();
        int stillRunning = 0;
        curl_multi_perform(multi_, &stillRunning);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            auto it = std::find_if(running_.begin(), running_.end(),
                                   [&](const Running& r) { return r.easy == easy; });
            if (it == running_.end()) {
                continue;
            }
            // The entry is erased before finish runs, so a cancel issued from within finish finds
            // nothing and cannot clean the handle a second time.
            Running done = std::move(*it);
            running_.erase(it);
            curl_multi_remove_handle(multi_, easy);
            // Kept before anyone hears of the end, so that a finished request's cookies are on disk.
            CookieJar::shared().save();
            done.job->finish(easy, result, done.errorBuffer.get());
            curl_easy_cleanup(easy);
        }
        // A short wait keeps the idle watchdogs of stalled transfers punctual.
        curl_multi_poll(multi_, nullptr, 0, 250, nullptr);
    }
    // Shutting down: nothing more is reported, files are closed.
    for (auto& r : running_) {
        curl_multi_remove_handle(multi_, r.easy);
        curl_easy_cleanup(r.easy);
        r.job->abandon();
    }
    running_.clear();
    std::vector<Command> rest;
    {
        std::lock_guard lock(mutex_);
        rest.swap(commands_);
        // Waiting cancellers wake through stopped_; their jobs were already abandoned above.
        stopped_ = true;
        doneCv_.notify_all();
    }
    // Only Add commands still hold jobs that never started; the targets of Cancel commands were
    // abandoned with the running list.
    for (auto& c : rest) {
        if (c.kind == Command::Add) {
            c.job->abandon();
        }
    }
}

}  // namespace tdl
