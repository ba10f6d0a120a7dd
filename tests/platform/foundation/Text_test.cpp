// Splitting text at a separator: every piece kept, empty ones included.
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

using namespace tdl;

namespace {

TEST(SplitAt, KeepsEveryPieceBetweenSeparators) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a/b/c", "/", {"a", "b", "c"}},
        {"", "/", {""}},
        {"abc", "/", {"abc"}},
        {"/", "/", {"", ""}},
        {"//a//", "/", {"", "", "a", "", ""}},
        {"h/a/", "/", {"h", "a", ""}},
        // A separator of several characters is cut whole, left to right.
        {"url:xudtitle:y", "ud", {"url:x", "title:y"}},
        {"uudd", "ud", {"u", "d"}},
        {"ududud", "ud", {"", "", "", ""}},
        {"u d", "ud", {"u d"}},
        {"aaa", "aa", {"", "a"}},
        // No separator to look for: the text stays whole.
        {"a/b", "", {"a/b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitAt(c.text, c.separator), c.parts) << '"' << c.text << "\" at \"" << c.separator << '"';
}

}  // namespace
