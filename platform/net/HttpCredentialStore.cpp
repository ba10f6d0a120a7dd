/*
 * Keeps HTTP logins in a process-wide map keyed by host and realm, and mirrors them into the
 * secret service through libsecret's asynchronous password calls. lookup answers from memory at
 * once when it can. Otherwise it starts a search and a three-second timer that share one
 * PendingLookup: whichever fires first replies, and the later one finds done already set. store
 * and remove update memory at once and read nothing back from the secret service beyond freeing
 * its errors. The search and clear-then-store callbacks take ownership of their heap data with
 * unique_ptr.
 */
#include "platform/net/HttpCredentialStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/foundation/RunLoop.h"

namespace tdl {

namespace {

const SecretSchema* schema() {
    // Three string attributes are matched by the calls below; the nullptr entry ends the attribute
    // list.
    static const SecretSchema s = {"org.tarskdl.HttpCredentials",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// Shared between the secret-service answer and the time-out: whichever
// comes first replies.
struct PendingLookup {
    // finish moves this out before calling it, so the reply runs at most once.
    HttpCredentialStore::Reply reply;
    bool done = false;
    GCancellable* cancellable = g_cancellable_new();
    ~PendingLookup() { g_object_unref(cancellable); }
    void finish(std::optional<HttpCredentials> c) {
        if (done) {
            return;
        }
        done = true;
        // Cancelling stops a search that is still running when the timer wins. Once the search has
        // answered, it changes nothing.
        g_cancellable_cancel(cancellable);
        auto r = std::move(reply);
        if (r) {
            r(std::move(c));
        }
    }
};

struct SearchData {
    std::shared_ptr<PendingLookup> pending;
};

void onSearch(GObject*, GAsyncResult* result, gpointer data) {
    // Takes ownership of the SearchData given to secret_password_search. It is freed on return,
    // which drops one reference to pending.
    std::unique_ptr<SearchData> d(static_cast<SearchData*>(data));
    GError* error = nullptr;
    GList* items = secret_password_search_finish(result, &error);
    std::optional<HttpCredentials> found;
    // A failed search counts as no login found; items is then null, so the loop does not run.
    if (error) {
        g_error_free(error);
    }
    // Stops at the first item that has both a user attribute and a text secret; items lacking
    // either are skipped.
    for (GList* l = items; l && !found; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        SecretValue* value = secret_item_get_secret(item);
        GHashTable* attributes = secret_item_get_attributes(item);
        const char* user =
            attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "user")) : nullptr;
        if (value && user) {
            const char* text = secret_value_get_text(value);
            if (text) {
                found = HttpCredentials{user, text};
            }
        }
        if (value) secret_value_unref(value);
        if (attributes) g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    // If the timer has already replied, finish returns without calling the reply again.
    d->pending->finish(std::move(found));
}

void ignoreResult(GObject*, GAsyncResult* result, gpointer op) {
    GError* error = nullptr;
    // The user data is only a tag: 1 comes from the store call, and anything else (nullptr from
    // remove) means a clear.
    if (op == reinterpret_cast<gpointer>(1)) {
        secret_password_store_finish(result, &error);
    } else {
        secret_password_clear_finish(result, &error);
    }
    if (error) {
        g_error_free(error);
    }
}

}  // namespace

HttpCredentialStore& HttpCredentialStore::shared() {
    static HttpCredentialStore store;
    return store;
}

void HttpCredentialStore::lookup(const std::string& host, const std::string& realm, Reply reply) {
    // A memory hit replies synchronously, before lookup returns.
    auto it = memory_.find(key(host, realm));
    if (it != memory_.end()) {
        reply(it->second);
        return;
    }
    // With the secret service off, a miss in memory is a final "none".
    if (!secretService_) {
        reply(std::nullopt);
        return;
    }
    auto pending = std::make_shared<PendingLookup>();
    pending->reply = std::move(reply);
    // SECRET_SEARCH_LOAD_SECRETS makes the items arrive with their secrets, which onSearch reads
    // with secret_item_get_secret.
    secret_password_search(schema(), SECRET_SEARCH_LOAD_SECRETS, pending->cancellable, &onSearch,
                           new SearchData{pending}, "host", host.c_str(), "realm", realm.c_str(), nullptr);
    // The lambda holds a reference to pending, so it stays alive until the timer fires even when
    // the search finished first.
    performAfter(3.0, [pending] { pending->finish(std::nullopt); });
}

namespace {

struct StoreData {
    std::string host, realm, label;
    HttpCredentials credentials;
};

void onClearedThenStore(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<StoreData> d(static_cast<StoreData*>(data));
    GError* error = nullptr;
    // A failed clear does not stop the store: the new login is written anyway.
    secret_password_clear_finish(result, &error);
    if (error) {
        g_error_free(error);
    }
    // The tag 1 makes ignoreResult finish this as a store.
    secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, d->label.c_str(),
                          d->credentials.password.c_str(), nullptr, &ignoreResult,
                          reinterpret_cast<gpointer>(1), "host", d->host.c_str(), "realm", d->realm.c_str(),
                          "user", d->credentials.user.c_str(), nullptr);
}

}  // namespace

void HttpCredentialStore::store(const std::string& host, const std::string& realm, const HttpCredentials& c) {
    // Memory is updated first and in every case, so a later lookup sees the new login even when
    // the secret service is off.
    memory_[key(host, realm)] = c;
    if (!secretService_) {
        return;
    }
    // One login per host and realm: the old one (maybe another user) goes first.
    auto* data = new StoreData{host, realm, "TarskDL login for " + host + " (" + realm + ")", c};
    // The store is only started in this clear's callback, so the two calls cannot overlap. The
    // clear matches host and realm alone, whatever the user.
    secret_password_clear(schema(), nullptr, &onClearedThenStore, data, "host", host.c_str(), "realm",
                          realm.c_str(), nullptr);
}

void HttpCredentialStore::remove(const std::string& host, const std::string& realm) {
    memory_.erase(key(host, realm));
    if (!secretService_) {
        return;
    }
    // No data needs freeing here, and the nullptr tag makes ignoreResult finish a clear.
    secret_password_clear(schema(), nullptr, &ignoreResult, nullptr, "host", host.c_str(), "realm",
                          realm.c_str(), nullptr);
}

}  // namespace tdl
