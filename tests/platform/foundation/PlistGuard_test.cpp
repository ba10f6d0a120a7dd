// Property lists from outside (the host list travels over plain HTTP) are
// checked before libplist reads them: what would crash, abort or expand
// without bound reads as no list at all, and ordinary lists still read.
#include "platform/foundation/PlistGuard.h"

#include <gtest/gtest.h>

#include "platform/foundation/PlistValue.h"
#include "tests/platform/foundation/HostilePlists.h"

namespace tdl {
namespace {

using namespace tdl::test;

struct HostileCase {
    const char* name;
    std::string bytes;
};

TEST(PlistGuard, HostileListsReadAsNoneWithoutCrashOrHang) {
    const HostileCase cases[] = {
        // libplist frees nested values recursively: the stack overflows.
        {"175,000 nested XML arrays (2.6 MB)", xmlNestedArrays(175000)},
        {"60,000 nested binary arrays", bplistNested(60000)},
        // libplist copies a binary value once per reference: 2^40 values.
        {"binary objects each referring to the next twice", bplistDoublingChain(40)},
        {"binary reference cycle", bplist({bplistArray({1}), bplistArray({0})})},
        // Debian's libplist asserts that a string or key holds no NUL.
        {"NUL in an XML string (18 bytes)", std::string("<string>\0</string>", 18)},
        {"NUL in an XML key", std::string("<plist><dict><key>a\0b</key><true/></dict></plist>", 49)},
        {"NUL as a character reference", "<plist><string>a&#0;b</string></plist>"},
        {"NUL as a hexadecimal reference", "<plist><dict><key>&#x000;</key><true/></dict></plist>"},
        {"reference beyond Unicode", "<plist><string>&#x100000000;</string></plist>"},
        {"NUL in a binary ASCII string", bplist({bplistAscii(std::string("a\0b", 3))})},
        {"U+0000 in a binary UTF-16 string", bplist({bplistUtf16({0x0041, 0x0000, 0x0042})})},
        {"NUL in a binary dictionary key",
         bplist({bplistDict({1}, {2}), bplistAscii(std::string("k\0", 2)), bplistInt(1)})},
        {"reference outside the object table", bplist({bplistArray({7})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(PlistGuard::admits(c.bytes, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(PlistValue::fromBytes(c.bytes).isNone());
    }
}

TEST(PlistGuard, ListsWithinTheLimitsStillRead) {
    // Nesting up to the limit, counted as libplist nests values.
    PlistValue deep = PlistValue::fromBytes(xmlNestedArrays(PlistGuard::kMaxDepth - 1));
    ASSERT_TRUE(deep.array());
    EXPECT_TRUE(PlistValue::fromBytes(xmlNestedArrays(PlistGuard::kMaxDepth + 1)).isNone());
    EXPECT_TRUE(PlistValue::fromBytes(bplistNested(PlistGuard::kMaxDepth)).array());
    EXPECT_TRUE(PlistValue::fromBytes(bplistNested(PlistGuard::kMaxDepth + 1)).isNone());

    // Shared references that stay small: 2^10 values.
    PlistValue shared = PlistValue::fromBytes(bplistDoublingChain(10));
    ASSERT_TRUE(shared.array());
    EXPECT_EQ(shared.array()->size(), 2u);

    // A key shared by many dictionaries, as writers deduplicate strings.
    std::vector<std::string> objects{bplistArray({}), bplistAscii("name"), bplistAscii("value")};
    std::vector<size_t> rows;
    for (size_t i = 0; i < 200; ++i) {
        rows.push_back(objects.size());
        objects.push_back(bplistDict({1}, {2}));
    }
    objects[0] = bplistArray(rows);
    PlistValue table = PlistValue::fromBytes(bplist(objects));
    ASSERT_TRUE(table.array());
    ASSERT_EQ(table.array()->size(), 200u);
    EXPECT_EQ(*(*table.array())[199]["name"].string(), "value");

    // Text, references and markup that are allowed.
    PlistValue text = PlistValue::fromBytes(
        "<?xml version=\"1.0\"?><!-- <array><array> --><plist version=\"1.0\"><dict>"
        "<key>a&#x41;&#66;</key><string><![CDATA[<x>]]> &lt;&amp;</string>"
        "<key>u</key><string>\xc3\xa9</string></dict></plist>");
    ASSERT_TRUE(text.dict());
    EXPECT_EQ(*text["aAB"].string(), "<x> <&");
    EXPECT_EQ(*text["u"].string(), "\xc3\xa9");
    PlistValue utf16 = PlistValue::fromBytes(bplist({bplistUtf16({0x00e9, 0xd83d, 0xde00})}));
    ASSERT_TRUE(utf16.string());
    EXPECT_EQ(*utf16.string(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(PlistGuard, TooManyValuesAreRefused) {
    std::string many = "<plist><array>";
    for (size_t i = 0; i < PlistGuard::kMaxObjects; ++i) many += "<true/>";
    many += "</array></plist>";
    std::string why;
    EXPECT_FALSE(PlistGuard::admits(many, &why));
    EXPECT_EQ(why, "too many values");
    // One shared 1 MiB string referred to 100 times is 100 MiB once copied.
    std::vector<std::string> objects{bplistArray(std::vector<size_t>(100, 1)),
                                     bplistAscii(std::string(1 << 20, 'x'))};
    EXPECT_FALSE(PlistGuard::admits(bplist(objects), &why));
    EXPECT_EQ(why, "too much text and data");
}

}  // namespace
}  // namespace tdl
