/*
 * Builds a service's endpoint from configuration values, joins its base address with paths, and
 * posts form fields to that address through BackgroundFetch. post checks isConfigured first, so a
 * service with an empty server or key sends nothing and its completion is never called. A failed
 * request is logged with the service name and either the fetch error or the HTTP status.
 */
#include "platform/services/ServiceEndpoint.h"

#include "platform/foundation/Config.h"
#include "platform/foundation/Log.h"
#include "platform/net/BackgroundFetch.h"

namespace tdl {

ServiceEndpoint ServiceEndpoint::fromConfig(std::string_view serviceName, std::string_view serverKey,
                                            std::string_view keyKey) {
    ServiceEndpoint e;
    e.serviceName = std::string(serviceName);
    e.server = Config::value(serverKey);
    e.key = Config::value(keyKey);
    return e;
}

std::string ServiceEndpoint::address(std::string_view path) const {
    std::string a = server;
    while (!a.empty() && a.back() == '/') a.pop_back();
    if (!path.empty() && path.front() != '/') a += '/';
    a += path;
    return a;
}

void ServiceEndpoint::logNotConfigured() const {
    logLine("%s: not configured, nothing is sent", serviceName.c_str());
}

std::shared_ptr<BackgroundFetch> ServiceEndpoint::post(std::string_view path, const Fields& fields,
                                                       std::function<void(bool ok)> done) const {
    if (!isConfigured()) return nullptr;
    FetchRequest request(address(path), 30);
    request.method = FetchRequest::Method::Post;
    request.formFields = fields;
    request.userAgent = kUserAgent;
    // The callback gets its own copy of the name, so logging does not depend on this endpoint
    // outliving the fetch.
    std::string name = serviceName;
    return BackgroundFetch::start(std::move(request), [name, done](FetchResult result) {
        bool ok = result.completed() && result.isSuccessStatus();
        if (!ok)
            logLine("%s: request failed (%s)", name.c_str(),
                    result.error ? result.error->message.c_str()
                                 : ("status " + std::to_string(result.status)).c_str());
        if (done) done(ok);
    });
}

}  // namespace tdl
