// Text helpers: splitting at a separator, fixed-width keys, typed addresses and percent escapes.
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

TEST(TextHelpers, Md5IsThirtyTwoLowerCaseHexDigitsOfTheUtf8Bytes) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},   // RFC 1321 test suite
        {"a", "0cc175b9c0f1b6a831c399e269772661"},  // RFC 1321 test suite
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"http://example.com/video.mp4", "a6fde8ceccaa6f31ba585ca04f4c545e"},
        {"caf\xc3\xa9", "07117fe4a1ebd544965dc19573183da2"},  // "café": the two bytes of é are hashed
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},  // every byte counts, a NUL too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string d = md5(c.text);
        EXPECT_EQ(d, c.digest);
        ASSERT_EQ(d.size(), 32u);
        EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(TextHelpers, EnsureHasHTTPPrefix) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"example.com", "http://example.com"},
        {"http://example.com", "http://example.com"},
        {"https://example.com/a", "https://example.com/a"},
        // A marker anywhere counts, as in a query that carries another address.
        {"example.com/go?to=http://other.org", "example.com/go?to=http://other.org"},
        {"example.com/?u=https:x", "example.com/?u=https:x"},
        // The search is case-sensitive and knows no other scheme.
        {"HTTP://EXAMPLE.COM", "http://HTTP://EXAMPLE.COM"},
        {"ftp://files.example", "http://ftp://files.example"},
        {"http//missing-colon", "http://http//missing-colon"},
        {"", "http://"},
        {" example.com", "http:// example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ensureHasHTTPPrefix(std::string_view(c.text)), c.expected);
        EXPECT_EQ(ensureHasHTTPPrefix(std::string(c.text)), c.expected);
    }
    // A missing text is treated as one without a marker.
    const char* missing = nullptr;
    EXPECT_EQ(ensureHasHTTPPrefix(missing), "http://");
}

TEST(TextHelpers, DecodeFromPercentEscapeString) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"caf%C3%A9", "caf\xc3\xa9"},
        {"caf%c3%a9", "caf\xc3\xa9"},
        {"a%2Fb", "a/b"},
        {"a+b", "a+b"},
        {"%25", "%"},
        {"%2525", "%25"},  // decoded once only
        {"tarskdl://url:http%3A%2F%2Fexample.com%75%64title:Ex",
         "tarskdl://url:http://example.comudtitle:Ex"},
        {"no escapes", "no escapes"},
        {"", ""},
        {"caf\xc3\xa9 %41", "caf\xc3\xa9 A"},
        // A percent sign without two hexadecimal digits after it stays as it is.
        {"100%", "100%"},
        {"50% off", "50% off"},
        {"%zz", "%zz"},
        {"%4", "%4"},
        {"%%41", "%A"},
        {"%G1", "%G1"},
        // Escapes that do not spell UTF-8 give no text.
        {"%C3", std::nullopt},
        {"%FF", std::nullopt},
        {"%C3%28", std::nullopt},
        {"%ED%A0%80", std::nullopt},  // a UTF-16 surrogate half
        {"ok%E9", std::nullopt},      // Latin-1 é
        {"%00", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeFromPercentEscapeString(c.text), c.expected);
    }
}

}  // namespace
