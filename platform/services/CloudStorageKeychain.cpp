/*
 * Keeps the link's secrets in the desktop secret service through libsecret's synchronous calls,
 * each bounded by a watchdog thread that cancels it after four seconds. An in-memory map sits in
 * front: lookups answer from the map first, and every change lands in the map before the service
 * is tried.
 */
#include "platform/services/CloudStorageKeychain.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/foundation/Log.h"

namespace tdl {

namespace {

// How long the secret service may take before the memory copy has to do.
constexpr auto kSecretServiceWait = std::chrono::seconds(4);

// One string attribute, the application key, identifies each stored secret; lookups, stores and
// clears all match on it.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.tarskdl.CloudStorageLink",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"app-key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Runs a synchronous secret-service call, cancelling it when it outlasts the
// wait (a locked keyring may put up a prompt nobody answers).
void withBoundedWait(const std::function<void(GCancellable*)>& call) {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // The watchdog waits on done instead of sleeping, so a quick call ends the wait at once; on
    // timeout it cancels, and the synchronous call returns with an error.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, kSecretServiceWait, [&] { return done; })) g_cancellable_cancel(cancellable);
    });
    call(cancellable);
    {
        std::lock_guard lock(mutex);
        // Set under the lock before notifying, so the watchdog's predicate cannot miss it.
        done = true;
    }
    cv.notify_all();
    // Joined before the unref and before returning, because the thread refers to these locals and
    // to the cancellable.
    watchdog.join();
    g_object_unref(cancellable);
}

void logFailure(const char* what, GError* error) {
    // The message names the operation only: never the secret.
    logLine("Cloud storage: the secret service could not %s (%s); the link is kept for this run only", what,
            error->message);
    // Frees the error, so callers must not touch it afterwards.
    g_error_free(error);
}

}  // namespace

CloudStorageKeychain& CloudStorageKeychain::shared() {
    static CloudStorageKeychain keychain;
    return keychain;
}

std::optional<std::string> CloudStorageKeychain::secret(const std::string& appKey) {
    // A remembered nullopt also answers here, so an absent secret is asked of the service only
    // once per run.
    if (auto it = memory_.find(appKey); it != memory_.end()) return it->second;
    std::optional<std::string> found;
    if (secretService_) {
        withBoundedWait([&](GCancellable* cancellable) {
            GError* error = nullptr;
            gchar* text = secret_password_lookup_sync(schema(), cancellable, &error, "app-key",
                                                      appKey.c_str(), nullptr);
            if (error) logFailure("be read", error);
            if (text) {
                found = std::string(text);
                secret_password_free(text);
            }
        });
    }
    // Whatever came back is remembered, including a failed or cancelled lookup, which stays absent
    // for the rest of the run.
    memory_[appKey] = found;
    return found;
}

bool CloudStorageKeychain::setSecret(const std::string& appKey, const std::string& secret) {
    // Kept in memory first, so the secret serves this run even when the service fails or is
    // switched off.
    memory_[appKey] = secret;
    if (!secretService_) return false;
    bool stored = false;
    withBoundedWait([&](GCancellable* cancellable) {
        GError* error = nullptr;
        stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "TarskDL cloud-storage link",
                                            secret.c_str(), cancellable, &error, "app-key", appKey.c_str(),
                                            nullptr);
        if (error) logFailure("keep it", error);
    });
    return stored;
}

void CloudStorageKeychain::removeSecret(const std::string& appKey) {
    // Remembered as absent, so later lookups do not ask the service.
    memory_[appKey] = std::nullopt;
    if (!secretService_) return;
    withBoundedWait([&](GCancellable* cancellable) {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), cancellable, &error, "app-key", appKey.c_str(), nullptr);
        if (error) logFailure("remove it", error);
    });
}

}  // namespace tdl
