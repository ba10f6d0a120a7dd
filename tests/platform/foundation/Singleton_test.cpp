/*
 * Checks Singleton<T>, which makes its instance on first use, and SharedInstances::resetAll, which
 * must reach every Singleton, including ones no fixture names. A shared event log records each
 * retire hook and each Service destruction, so tests can check the order. The fixture resets
 * everything before clearing the log, and again after each test, so every test starts with no
 * instances and an empty log.
 */
#include "platform/foundation/Singleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/SharedInstances.h"

using namespace tdl;

namespace {

std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}

// A shared service no fixture has heard of: resetAll must still reach it.
struct Service {
    static int made;
    // Each construction takes the next count, so a fresh instance can be told from an earlier one
    // by its serial.
    int serial = ++made;
    ~Service() { events().push_back("dropped " + std::to_string(serial)); }
};
int Service::made = 0;

Singleton<Service>& service() {
    static Singleton<Service> s(
        {.retire = [](Service& it) { events().push_back("retired " + std::to_string(it.serial)); }});
    return s;
}

struct Other {};
Singleton<Other>& other() {
    static Singleton<Other> s({.retire = [](Other&) { events().push_back("retired other"); }});
    return s;
}

class SingletonTest : public ::testing::Test {
  protected:
    // Reset first, then clear: resetAll itself logs retire and drop events, which would otherwise
    // show up in the next test's log.
    void SetUp() override {
        SharedInstances::resetAll();
        events().clear();
    }
    void TearDown() override { SharedInstances::resetAll(); }
};

}  // namespace

TEST_F(SingletonTest, MadeOnFirstUseAndTheSameUntilReset) {
    EXPECT_FALSE(service().exists());
    EXPECT_EQ(service().peek(), nullptr);
    auto first = service().get();
    EXPECT_EQ(service().get(), first);
    EXPECT_TRUE(service().exists());

    service().reset();
    EXPECT_FALSE(service().exists());
    auto second = service().get();
    EXPECT_NE(second->serial, first->serial);
}

TEST_F(SingletonTest, ResetAllReachesAnInstanceNoFixtureLists) {
    int serial = service()->serial;
    SharedInstances::resetAll();
    EXPECT_FALSE(service().exists());
    EXPECT_EQ(events(), (std::vector<std::string>{"retired " + std::to_string(serial),
                                                  "dropped " + std::to_string(serial)}));
    EXPECT_NE(service()->serial, serial);
}

// Other is made first and retired last. Service is retired and dropped before it, which gives
// three events, because Other logs no drop.
TEST_F(SingletonTest, ResetAllDropsTheLatestMadeFirst) {
    other().get();
    int serial = service()->serial;
    SharedInstances::resetAll();
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0], "retired " + std::to_string(serial));
    EXPECT_EQ(events()[2], "retired other");
}

TEST_F(SingletonTest, AnInstanceMadeWhileResettingIsResetToo) {
    struct Reviver {};
    // Its retire hook makes service while resetAll runs. Both must be gone afterwards, so resetAll
    // has to keep going while instances appear.
    static Singleton<Reviver> reviver({.retire = [](Reviver&) { service().get(); }});
    reviver.get();
    SharedInstances::resetAll();
    EXPECT_FALSE(reviver.exists());
    EXPECT_FALSE(service().exists());
}

TEST_F(SingletonTest, AKeptInstanceIsClearedInPlaceOncePerReset) {
    struct Board {
        int value = 0;
        int clears = 0;
    };
    // With keepInstance the retire hook runs on the same object, which stays alive: value goes
    // from 7 back to 0, and clears records one run.
    static Singleton<Board> board({.retire =
                                       [](Board& b) {
                                           b.value = 0;
                                           ++b.clears;
                                       },
                                   .keepInstance = true});
    Board* before = board.get().get();
    before->value = 7;
    SharedInstances::resetAll();
    EXPECT_EQ(board.get().get(), before);
    EXPECT_EQ(before->value, 0);
    EXPECT_EQ(before->clears, 1);
}

TEST_F(SingletonTest, AnInstanceOfTheTestsWorldIsLeftToItsFixture) {
    struct World {};
    // With resetWithOthers false, resetAll passes this one over; only its own reset drops it.
    static Singleton<World> world({.resetWithOthers = false});
    auto kept = world.get();
    SharedInstances::resetAll();
    EXPECT_EQ(world.peek(), kept);
    world.reset();
    EXPECT_FALSE(world.exists());
}

TEST_F(SingletonTest, TheMadeHookMayReachTheInstanceItIsSettingUp) {
    struct Node {
        Node* self = nullptr;
    };
    static Singleton<Node>* node = nullptr;
    // The made hook calls get on the Singleton that is still making this instance. It must hand
    // back that same object rather than make another, so self ends up pointing at the instance
    // itself.
    static Singleton<Node> holder({.made = [](Node& n) { n.self = node->get().get(); }});
    node = &holder;
    EXPECT_EQ(holder->self, holder.get().get());
}
