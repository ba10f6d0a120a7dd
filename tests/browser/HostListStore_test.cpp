// The browser's host list: the store reads each list it is given, and a
// reader keeps the list it took while a newer one is set.
#include "browser/HostListStore.h"

#include <gtest/gtest.h>

#include "platform/foundation/SharedInstances.h"

namespace tdl {
namespace {

PlistValue listFor(const char* host, bool mp4Playable) {
    return PlistValue(
        PlistValue::Dict{{"showBottomAd", PlistValue(true)},
                         {"mimeTypes", PlistValue(PlistValue::Dict{{"video/mp4", PlistValue(mp4Playable)}})},
                         {host, PlistValue(PlistValue::Dict{{"reqPost", PlistValue(true)}})}});
}

class HostListStoreTest : public ::testing::Test {
  protected:
    void TearDown() override { SharedInstances::resetAll(); }
};

TEST_F(HostListStoreTest, EachListSetIsReadAndAReaderKeepsTheOneItTook) {
    HostListStore& store = HostListStore::shared();
    EXPECT_FALSE(store.hosts()->present);
    EXPECT_EQ(store.plist(), PlistValue());

    store.setList(listFor("a.example", true));
    const std::shared_ptr<const HostList> taken = store.hosts();
    ASSERT_TRUE(taken->ruleForHost("a.example"));
    EXPECT_TRUE(taken->ruleForHost("a.example")->reqPost);
    EXPECT_EQ(taken->mimeTypeEntry("video/mp4"), std::optional<bool>(true));
    EXPECT_TRUE(taken->showBottomAd);

    store.setList(listFor("b.example", false));
    EXPECT_EQ(store.plist(), listFor("b.example", false));
    EXPECT_FALSE(store.hosts()->ruleForHost("a.example"));
    EXPECT_TRUE(store.hosts()->ruleForHost("b.example"));
    EXPECT_EQ(store.hosts()->mimeTypeEntry("video/mp4"), std::optional<bool>(false));
    // What was taken before stays as it was read.
    EXPECT_TRUE(taken->ruleForHost("a.example"));
    EXPECT_FALSE(taken->ruleForHost("b.example"));
    EXPECT_EQ(taken->mimeTypeEntry("video/mp4"), std::optional<bool>(true));

    // No list at all: nothing is present, no rule applies.
    store.setList(PlistValue());
    EXPECT_FALSE(store.hosts()->present);
    EXPECT_FALSE(store.hosts()->ruleForHost("b.example"));
}

TEST_F(HostListStoreTest, TestsStartWithoutAList) {
    HostListStore::shared().setList(listFor("a.example", true));
    SharedInstances::resetAll();
    EXPECT_FALSE(HostListStore::shared().hosts()->present);
    EXPECT_EQ(HostListStore::shared().plist(), PlistValue());
}

}  // namespace
}  // namespace tdl
