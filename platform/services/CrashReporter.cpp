/*
 * Installs a terminate handler that writes the time and the uncaught exception's message to a
 * fixed file in the caches folder, then calls the earlier handler and aborts. On the next enable,
 * that file is posted to the crash endpoint and removed only when the post succeeds, so a failed
 * post retries at the following start. The report path goes into a global before the handler is
 * installed, so the handler needs no object.
 */
#include "platform/services/CrashReporter.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/net/BackgroundFetch.h"

namespace tdl {

namespace {

std::string g_reportPath;  // set before the handler is installed
std::terminate_handler g_previous = nullptr;

[[noreturn]] void onTerminate() {
    std::string what = "terminate called without an active exception";
    // The current exception is rethrown only to read its message; with no active exception the
    // default text stays.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what = std::string("uncaught exception: ") + ex.what();
        } catch (...) {
            what = "uncaught exception of unknown type";
        }
    }
    // Plain stdio: the program is going down and must not depend on much.
    if (FILE* f = std::fopen(g_reportPath.c_str(), "w")) {
        std::fprintf(f, "time: %lld\n%s\n", static_cast<long long>(std::time(nullptr)), what.c_str());
        std::fclose(f);
    }
    // The earlier handler runs before abort; if it ends the process itself, abort is never
    // reached.
    if (g_previous) g_previous();
    std::abort();
}

}  // namespace

Singleton<CrashReporter>& CrashReporter::holder() {
    // Resetting the shared instance cancels a send in progress.
    static Singleton<CrashReporter> s({.retire = [](CrashReporter& r) {
        if (r.send_) r.send_->cancel();
    }});
    return s;
}

CrashReporter& CrashReporter::shared() {
    return *holder();
}

void CrashReporter::resetSharedInstance() {
    holder().reset();
}

std::string CrashReporter::pendingReportPath() {
    return FileManager::join(AppContainer::caches(), "crash-report.txt");
}

bool CrashReporter::writeReport(const std::string& text) {
    return FileManager::writeFile(pendingReportPath(), text, true);
}

void CrashReporter::enableWithAppId(const std::string& appId) {
    // started_ lets enabling run only once, even when the endpoint turned out to be unconfigured.
    if (started_) return;
    started_ = true;
    endpoint_ = ServiceEndpoint::fromConfig("Crash reporting", "CrittercismServerURL", "CrittercismAppID");
    endpoint_.key = appId;
    if (!endpoint_.isConfigured()) {
        endpoint_.logNotConfigured();
        return;
    }
    enabled_ = true;
    g_reportPath = pendingReportPath();
    std::terminate_handler previous = std::set_terminate(onTerminate);
    // Never records onTerminate as the previous handler, so enabling again on a new instance
    // cannot make the handler call itself.
    if (previous != onTerminate) g_previous = previous;
    sendPendingReport();
}

void CrashReporter::sendPendingReport() {
    std::string path = pendingReportPath();
    auto report = FileManager::readFile(path);
    if (!report) return;
    send_ = endpoint_.post("/crashes", {{"app_id", endpoint_.key}, {"report", *report}}, [path](bool ok) {
        // Kept for the next start when the server did not take it.
        if (ok) FileManager::remove(path);
    });
}

}  // namespace tdl
