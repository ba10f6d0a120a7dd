/*
 * Checks the shared credential store: it keeps one login per host and realm and answers every
 * lookup through a callback. Both tests use the same singleton, so each first sets whether the
 * secret service is used and clears the copy kept in memory.
 */
#include "platform/net/HttpCredentialStore.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"

namespace tdl {
namespace {

TEST(HttpCredentialStore, KeepsOneLoginPerHostAndRealmInMemory) {
    auto& store = HttpCredentialStore::shared();
    store.setSecretServiceEnabled(false);
    store.clearMemory();
    store.store("h.example", "A", {"ann", "pw1"});
    store.store("h.example", "B", {"bob", "pw2"});
    // Storing again under host and realm A replaces ann with amy, while realm B keeps bob.
    store.store("h.example", "A", {"amy", "pw3"});
    struct Case {
        std::string host, realm;
        std::optional<HttpCredentials> expected;
    } cases[] = {
        {"h.example", "A", HttpCredentials{"amy", "pw3"}},
        {"h.example", "B", HttpCredentials{"bob", "pw2"}},
        {"other.example", "A", std::nullopt},
        {"h.example", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts from a sentinel that no case expects, so a callback that never ran fails the
        // check instead of passing as nullopt.
        std::optional<HttpCredentials> got{HttpCredentials{"unset", ""}};
        store.lookup(c.host, c.realm, [&](auto r) { got = r; });
        EXPECT_EQ(got, c.expected) << c.host << " " << c.realm;
    }
    store.remove("h.example", "B");
    std::optional<HttpCredentials> got{HttpCredentials{"unset", ""}};
    store.lookup("h.example", "B", [&](auto r) { got = r; });
    EXPECT_EQ(got, std::nullopt);
}

// Whether or not a secret service answers in this session, a lookup always
// replies, and what it finds is what was stored.
TEST(HttpCredentialStore, TheSecretServicePathAlwaysAnswers) {
    auto& store = HttpCredentialStore::shared();
    store.setSecretServiceEnabled(true);
    store.clearMemory();
    store.store("secret.example", "Realm", {"user", "s3cret"});
    // Gives the store half a second on the run loop to reach the secret service, then clears
    // memory so the lookup can only be answered from there.
    RunLoop::runFor(0.5);
    store.clearMemory();
    bool replied = false;
    std::optional<HttpCredentials> got;
    store.lookup("secret.example", "Realm", [&](auto r) {
        replied = true;
        got = r;
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return replied; }, 15));
    if (got) {
        EXPECT_EQ(*got, (HttpCredentials{"user", "s3cret"}));
    }
    store.remove("secret.example", "Realm");
    // Removal gets time to reach the service, and the service is turned off again for later tests
    // on the shared store.
    RunLoop::runFor(0.3);
    store.setSecretServiceEnabled(false);
}

}  // namespace
}  // namespace tdl
