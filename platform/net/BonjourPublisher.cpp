/*
 * Publishes one DNS-SD service through the Avahi client library, with Avahi's poll bound to the
 * GLib main loop. publish() stores the service fields and creates the poll and the client; from
 * then on Avahi drives everything through onClient and onGroup, which forward to clientChanged and
 * groupChanged. When the client is running, addService creates an entry group, picks a name and
 * commits it. The group's ESTABLISHED state records that name in published_ and calls onPublished.
 * A name collision, whether when adding or later, moves registering_ to an alternative name and
 * registers again, and unpublish() tears everything down.
 */
#include "platform/net/BonjourPublisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-glib/glib-watch.h>

#include "platform/foundation/Log.h"

namespace tdl {

// A null avahi_ means nothing is being published; both state callbacks check it first and do
// nothing.
struct BonjourPublisher::Avahi {
    AvahiGLibPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
};

namespace {

void onClient(AvahiClient* client, AvahiClientState state, void* self);
void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* self);

}  // namespace

BonjourPublisher::BonjourPublisher() = default;

BonjourPublisher::~BonjourPublisher() {
    unpublish();
}

void BonjourPublisher::publish(std::string type, std::string domain, std::string name, uint16_t port) {
    // Drops any earlier publication first, so a second call replaces the service instead of adding
    // one; registering_ is cleared there, so the name is chosen again.
    unpublish();
    if (!type.empty() && type.back() == '.') type.pop_back();
    // An empty domain_ is passed to Avahi as null, which selects its default domain.
    if (domain == "local." || domain == "local") domain.clear();
    type_ = std::move(type);
    domain_ = std::move(domain);
    name_ = std::move(name);
    port_ = port;

    avahi_ = new Avahi;
    avahi_->poll = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
    int error = 0;
    // The state callback may already run inside avahi_client_new.
    AvahiClient* client =
        avahi_client_new(avahi_glib_poll_get(avahi_->poll), AvahiClientFlags(0), onClient, this, &error);
    if (!client) {
        // avahi_client_new freed what it made, also a client its callback saw.
        avahi_->client = nullptr;
        logLine("Bonjour publishing is off: %s", avahi_strerror(error));
        unpublish();
        return;
    }
    avahi_->client = client;
}

void BonjourPublisher::unpublish() {
    if (!avahi_) return;
    // avahi_ is cleared before anything is freed, so a callback Avahi runs while the client is
    // being freed sees no state and returns.
    Avahi* a = avahi_;
    avahi_ = nullptr;
    // Freeing the client withdraws its entry groups.
    if (a->client) avahi_client_free(a->client);
    if (a->poll) avahi_glib_poll_free(a->poll);
    delete a;
    published_.reset();
    // Emptied so that the next publication picks its name afresh from name_ or the host name.
    registering_.clear();
}

void BonjourPublisher::clientChanged(void* client, int state) {
    if (!avahi_) return;
    // The first calls may come from inside avahi_client_new, before it returned the client.
    bool constructing = !avahi_->client;
    // Stored early because a RUNNING state calls addService at once, and addService needs the
    // client.
    if (constructing) avahi_->client = static_cast<AvahiClient*>(client);
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            addService();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name changes: withdraw and register again once running.
            if (avahi_->group) avahi_entry_group_reset(avahi_->group);
            published_.reset();
            break;
        case AVAHI_CLIENT_FAILURE:
            // A failure while connecting is reported once, by publish().
            if (!constructing)
                logLine("Bonjour publishing is off: %s", avahi_strerror(avahi_client_errno(avahi_->client)));
            published_.reset();
            break;
        default:
            break;
    }
}

void BonjourPublisher::addService() {
    if (!avahi_ || !avahi_->client) return;
    if (!avahi_->group) {
        avahi_->group = avahi_entry_group_new(avahi_->client, onGroup, this);
        if (!avahi_->group) {
            logLine("Bonjour publishing is off: %s", avahi_strerror(avahi_client_errno(avahi_->client)));
            return;
        }
    }
    // The name is chosen once per publication and kept across re-registrations, so a name taken
    // after a collision survives a host name change.
    if (registering_.empty()) {
        const char* host = avahi_client_get_host_name(avahi_->client);
        registering_ = name_.empty() ? (host ? host : "TarskDL") : name_;
    }
    // Each collision moves to an alternative name derived from the current one and tries again;
    // this call tries at most 16 names.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int r = avahi_entry_group_add_service(
            avahi_->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), registering_.c_str(),
            type_.c_str(), domain_.empty() ? nullptr : domain_.c_str(), nullptr, port_, nullptr);
        if (r == AVAHI_ERR_COLLISION) {
            char* other = avahi_alternative_service_name(registering_.c_str());
            registering_ = other;
            avahi_free(other);
            continue;
        }
        // Any other add error, or a failing commit, is logged. Success is logged later, when the
        // group reaches ESTABLISHED.
        if (r < 0 || (r = avahi_entry_group_commit(avahi_->group)) < 0) {
            logLine("Bonjour publishing failed: %s", avahi_strerror(r));
        }
        return;
    }
}

void BonjourPublisher::groupChanged(int state) {
    if (!avahi_) return;
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            published_ = registering_;
            logLine("Bonjour: published \"%s\" (%s, port %u)", registering_.c_str(), type_.c_str(),
                    unsigned(port_));
            if (onPublished) {
                // The handler runs from a copy, so it may replace or clear onPublished without
                // destroying the function that is running.
                auto fn = onPublished;
                fn(registering_);
            }
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            // A collision after the commit: the group is emptied and addService registers the
            // service again under the new name, reusing the same group.
            char* other = avahi_alternative_service_name(registering_.c_str());
            registering_ = other;
            avahi_free(other);
            avahi_entry_group_reset(avahi_->group);
            addService();
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            logLine("Bonjour publishing failed: %s", avahi_strerror(avahi_client_errno(avahi_->client)));
            break;
        default:
            break;
    }
}

namespace {

// self is the BonjourPublisher that publish() passed to avahi_client_new.
void onClient(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<BonjourPublisher*>(self)->clientChanged(client, static_cast<int>(state));
}

void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
    static_cast<BonjourPublisher*>(self)->groupChanged(static_cast<int>(state));
}

}  // namespace

}  // namespace tdl
