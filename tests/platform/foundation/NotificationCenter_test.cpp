/*
 * Tests NotificationCenter on local instances. Handlers run in the order they were added, matched
 * by name and optionally by sender, and receive the posted object and userInfo. They can be
 * removed by token, by owner and name, by owner alone, or all at once with reset. A posting
 * tolerates handlers that change the observer list, and handlers may post again. Delivery is
 * synchronous, on whichever thread posts.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace tdl;

TEST(NotificationCenter, DeliversInOrderOfAdditionWithObjectAndUserInfo) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int ownerA = 0, ownerB = 0;
    center.addObserver(&ownerB, "kAppSettingChanged", [&](const Notification& n) {
        calls.push_back("first:" + std::any_cast<std::string>(n.object) + ":" + *n.userInfo["k"].string());
    });
    center.addObserver(&ownerA, "kAppSettingChanged",
                       [&](const Notification&) { calls.push_back("second"); });
    // Registered under a different name, so the posting below does not call it.
    center.addObserver(&ownerA, "other", [&](const Notification&) { calls.push_back("other"); });
    center.addObserver(&ownerB, "kAppSettingChanged", [&](const Notification&) { calls.push_back("third"); });

    center.post("kAppSettingChanged", std::string("server_toggle"), nullptr,
                PlistValue(PlistValue::Dict{{"k", PlistValue("v")}}));
    // Owner does not change the order: ownerB's two handlers run first and third, around ownerA's,
    // following addition order.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:server_toggle:v", "second", "third"}));
    calls.clear();
    // Posting a name that nobody observes does nothing.
    center.post("nobody listens");
    EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenter, SenderFilterMatchesOnlyThatSender) {
    NotificationCenter center;
    int owner = 0, senderA = 0, senderB = 0;
    int fromA = 0, fromAny = 0;
    center.addObserver(
        &owner, "n", [&](const Notification&) { ++fromA; }, &senderA);
    center.addObserver(&owner, "n", [&](const Notification&) { ++fromAny; });
    center.post("n", {}, &senderA);
    center.post("n", {}, &senderB);
    center.post("n");
    EXPECT_EQ(fromA, 1);
    // The unfiltered handler counts all three postings, including the one with no sender.
    EXPECT_EQ(fromAny, 3);
}

TEST(NotificationCenter, RemovalByTokenOwnerAndName) {
    NotificationCenter center;
    int a = 0, b = 0;
    std::vector<std::string> calls;
    auto t1 = center.addObserver(&a, "x", [&](const Notification&) { calls.push_back("a-x-1"); });
    center.addObserver(&a, "x", [&](const Notification&) { calls.push_back("a-x-2"); });
    center.addObserver(&a, "y", [&](const Notification&) { calls.push_back("a-y"); });
    center.addObserver(&b, "x", [&](const Notification&) { calls.push_back("b-x"); });

    // A token removes only its own registration, so a's second x handler stays.
    center.removeObserver(t1);
    center.post("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a-x-2", "b-x"}));
    calls.clear();
    // Owner plus name removes every x handler of a but leaves its y handler.
    center.removeObserver(&a, "x");
    center.post("x");
    center.post("y");
    EXPECT_EQ(calls, (std::vector<std::string>{"b-x", "a-y"}));
    calls.clear();
    // Owner alone removes the rest of a's handlers, whatever their name.
    center.removeObserver(&a);
    center.post("y");
    center.post("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"b-x"}));
    // reset drops every observer, including b's.
    center.reset();
    calls.clear();
    center.post("x");
    EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenter, HandlersMayChangeObserversWhileBeingCalled) {
    NotificationCenter center;
    int self = 0, victim = 0, newcomer = 0;
    std::vector<std::string> calls;
    NotificationCenter::Token selfToken = 0;
    selfToken = center.addObserver(&self, "n", [&](const Notification&) {
        calls.push_back("self");
        // The token is captured by reference and assigned before any posting, so the handler sees
        // its real value.
        center.removeObserver(selfToken);  // removes itself while running
        center.removeObserver(&victim);    // and an observer still waiting for this posting
        center.addObserver(&newcomer, "n", [&](const Notification&) { calls.push_back("newcomer"); });
    });
    center.addObserver(&victim, "n", [&](const Notification&) { calls.push_back("victim"); });
    center.addObserver(&self, "n", [&](const Notification&) { calls.push_back("after"); });

    center.post("n");
    // The victim, removed partway through, is skipped. The newcomer added during this posting
    // waits for the next one, and the later-added after still runs.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "after"}));
    calls.clear();
    center.post("n");
    // self is gone, and the newcomer runs after after because it was added last.
    EXPECT_EQ(calls, (std::vector<std::string>{"after", "newcomer"}));
}

TEST(NotificationCenter, AHandlerMayPostAgain) {
    NotificationCenter center;
    int owner = 0;
    std::vector<std::string> calls;
    center.addObserver(&owner, "outer", [&](const Notification&) {
        calls.push_back("outer");
        // The nested posting finishes before the outer handler returns.
        center.post("inner");
    });
    center.addObserver(&owner, "inner", [&](const Notification&) { calls.push_back("inner"); });
    center.post("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, DeliversOnThePostingThread) {
    NotificationCenter center;
    int owner = 0;
    std::thread::id seen;
    center.addObserver(&owner, "LocalhostAdressesResolved",
                       [&](const Notification&) { seen = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("LocalhostAdressesResolved");
    });
    t.join();
    EXPECT_EQ(seen, poster);
    // join orders the worker's write to seen before this read, and the id differs from the main
    // thread's, so the handler ran on the posting thread.
    EXPECT_NE(seen, std::this_thread::get_id());
}
