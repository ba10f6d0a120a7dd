#include "platform/net/HttpCredentialStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/foundation/RunLoop.h"

namespace tdl {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.tarskdl.HttpCredentials",
        SECRET_SCHEMA_NONE,
        {
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Shared between the secret-service answer and the time-out: whichever
// comes first replies.
struct PendingLookup {
    HttpCredentialStore::Reply reply;
    bool done = false;
    GCancellable* cancellable = g_cancellable_new();
    ~PendingLookup() { g_object_unref(cancellable); }
    void finish(std::optional<HttpCredentials> c) {
        if (done) {
            return;
        }
        done = true;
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
    std::unique_ptr<SearchData> d(static_cast<SearchData*>(data));
    GError* error = nullptr;
    GList* items = secret_password_search_finish(result, &error);
    std::optional<HttpCredentials> found;
    if (error) {
        g_error_free(error);
    }
    for (GList* l = items; l && !found; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        SecretValue* value = secret_item_get_secret(item);
        GHashTable* attributes = secret_item_get_attributes(item);
        const char* user = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "user")) : nullptr;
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
    d->pending->finish(std::move(found));
}

void ignoreResult(GObject*, GAsyncResult* result, gpointer op) {
    GError* error = nullptr;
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
    auto it = memory_.find(key(host, realm));
    if (it != memory_.end()) {
        reply(it->second);
        return;
    }
    if (!secretService_) {
        reply(std::nullopt);
        return;
    }
    auto pending = std::make_shared<PendingLookup>();
    pending->reply = std::move(reply);
    secret_password_search(schema(), SECRET_SEARCH_LOAD_SECRETS, pending->cancellable, &onSearch,
                           new SearchData{pending}, "host", host.c_str(), "realm", realm.c_str(), nullptr);
    performAfter(3.0, [pending] { pending->finish(std::nullopt); });
}

void HttpCredentialStore::store(const std::string& host, const std::string& realm, const HttpCredentials& c) {
    memory_[key(host, realm)] = c;
    if (!secretService_) {
        return;
    }
    std::string label = "TarskDL login for " + host + " (" + realm + ")";
    secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), c.password.c_str(), nullptr,
                          &ignoreResult, reinterpret_cast<gpointer>(1), "host", host.c_str(), "realm",
                          realm.c_str(), "user", c.user.c_str(), nullptr);
}

void HttpCredentialStore::remove(const std::string& host, const std::string& realm) {
    memory_.erase(key(host, realm));
    if (!secretService_) {
        return;
    }
    secret_password_clear(schema(), nullptr, &ignoreResult, nullptr, "host", host.c_str(), "realm", realm.c_str(),
                          nullptr);
}

}  // namespace tdl
