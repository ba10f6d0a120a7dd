/*
 * Checks URL parsing of absolute addresses, opaque and custom-scheme addresses, and refused text.
 * Also covers parseTyped's escaping of typed blanks, resolution of references against a base, file
 * URLs built from paths, and the percent helpers. Each table runs row by row under SCOPED_TRACE,
 * so a failure names the text that caused it.
 */
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

using namespace tdl;

TEST(URL, ParsesAbsoluteAddresses) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<int> port;
        const char* path;
        const char* query;
        const char* fragment;
        const char* last;
        const char* ext;
    };
    // Scheme and host come back lower-cased, the path percent-decoded, and the port empty when
    // none is written. A bare host gets "/" as path and last component. User info is kept out of
    // host(). The extension is what follows the last dot only, so "archive.tar.gz" gives "gz".
    const Case cases[] = {
        {"http://example.com", "http", "example.com", std::nullopt, "/", "", "", "/", ""},
        {"HTTP://Example.COM/Videos/Clip.MP4?x=1&y=2#t=10", "http", "example.com", std::nullopt,
         "/Videos/Clip.MP4", "x=1&y=2", "t=10", "Clip.MP4", "MP4"},
        {"https://host:8443/a%20b/caf%C3%A9.mp3", "https", "host", 8443, "/a b/caf\xc3\xa9.mp3", "", "",
         "caf\xc3\xa9.mp3", "mp3"},
        {"http://[::1]:8080/files/", "http", "[::1]", 8080, "/files/", "", "", "files", ""},
        {"http://user:pw@127.0.0.1/get.php?id=3", "http", "127.0.0.1", std::nullopt, "/get.php", "id=3", "",
         "get.php", "php"},
        {"ftp://files.example/pub/archive.tar.gz", "ftp", "files.example", std::nullopt,
         "/pub/archive.tar.gz", "", "", "archive.tar.gz", "gz"},
        {"file:///tmp/a%20b.pdf", "file", "", std::nullopt, "/tmp/a b.pdf", "", "", "a b.pdf", "pdf"},
        {"cydia://package/com.velmaro.tarsktones", "cydia", "package", std::nullopt,
         "/com.velmaro.tarsktones", "", "", "com.velmaro.tarsktones", "tarsktones"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto u = URL::parse(c.text);
        ASSERT_TRUE(u);
        // absoluteString gives back the text exactly as given, even where scheme() and host() were
        // lower-cased.
        EXPECT_EQ(u->absoluteString(), c.text);
        EXPECT_EQ(u->scheme(), c.scheme);
        EXPECT_EQ(u->host(), c.host);
        EXPECT_EQ(u->port(), c.port);
        EXPECT_EQ(u->path(), c.path);
        EXPECT_EQ(u->query(), c.query);
        EXPECT_EQ(u->fragment(), c.fragment);
        EXPECT_EQ(u->lastPathComponent(), c.last);
        EXPECT_EQ(u->pathExtension(), c.ext);
        EXPECT_FALSE(u->isOpaque());
    }
}

TEST(URL, KeepsOpaqueAndCustomSchemeAddresses) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* path;
    };
    // Opaque addresses lower-case only the scheme and keep the rest as the path, case included.
    // They have no host, last component or extension. A scheme followed by an empty or unusable
    // authority is kept this way, with the path starting at "//", rather than refused.
    const Case cases[] = {
        {"about:blank", "about", "blank"},
        {"ABOUT:BLANK", "about", "BLANK"},
        {"mailto:someone@example.com", "mailto", "someone@example.com"},
        {"javascript:void(0)", "javascript", "void(0)"},
        {"ttones://", "ttones", "//"},
        // The favourite link's fields hold a second address; curl refuses that authority.
        {"tarskdl://url:http://example.comudtitle:Example", "tarskdl",
         "//url:http://example.comudtitle:Example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto u = URL::parse(c.text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->absoluteString(), c.text);
        EXPECT_EQ(u->scheme(), c.scheme);
        EXPECT_EQ(u->host(), "");
        EXPECT_EQ(u->path(), c.path);
        EXPECT_TRUE(u->isOpaque());
        EXPECT_EQ(u->lastPathComponent(), "");
        EXPECT_EQ(u->pathExtension(), "");
    }
    // A plain custom-scheme link with a host still parses as hierarchical.
    auto link = URL::parse("tarskdl://example/path");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isOpaque());
    EXPECT_EQ(link->host(), "example");
}

TEST(URL, RefusesWhatIsNoAbsoluteAddress) {
    const char* cases[] = {"",          "example.com",           "/just/a/path",
                           "://nohost", "http://exa mple.com/",  "http://a/b c",
                           "1http://x", "http://host:99999999/", "about:blank now",
                           "http://"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text));
    }
}

TEST(URL, ATypedAddressHasItsBlanksEscaped) {
    struct Case {
        const char* typed;
        std::optional<std::string> address;
    };
    // parseTyped escapes blanks, tabs and bytes above ASCII as upper-case %XX in the path, query
    // and fragment. An existing escape such as %20 is left as it is, not escaped again into %2520.
    const Case cases[] = {
        {"http://127.0.0.1:18431/my page.html", "http://127.0.0.1:18431/my%20page.html"},
        {"http://h/a b?q=c d#e f", "http://h/a%20b?q=c%20d#e%20f"},
        {"http://h/a%20b c", "http://h/a%20b%20c"},
        {"http://h/\xc3\xa4 x\t", "http://h/%C3%A4%20x%09"},
        {"http://h/as-is", "http://h/as-is"},
        // A blank in the host or a broken one: no address even escaped.
        {"http://exa mple.com/", std::nullopt},
        {"http://[broken/x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto url = URL::parseTyped(c.typed);
        // Turning the result into an optional string lets one comparison cover both an address and
        // a refusal.
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.address);
    }
}

TEST(URL, ResolvesRelativeReferences) {
    auto base = URL::parse("http://example.com/dir/page.html?q=1#top");
    ASSERT_TRUE(base);
    struct Case {
        const char* ref;
        const char* expected;
    };
    // A plain name replaces the base's last segment, ".." climbs one level, "/" replaces the path,
    // and "//" replaces the authority but keeps the scheme. "?" keeps the path and drops the
    // fragment, and "#" keeps the query. An empty reference and a lone "#" both give the base
    // without its fragment. Blanks in a relative reference are escaped, and absolute references
    // ignore the base.
    const Case cases[] = {
        {"clip.mp4", "http://example.com/dir/clip.mp4"},
        {"../up.mp3", "http://example.com/up.mp3"},
        {"/root.pdf", "http://example.com/root.pdf"},
        {"//cdn.example.net/x.mp4", "http://cdn.example.net/x.mp4"},
        {"?page=2", "http://example.com/dir/page.html?page=2"},
        {"#frag", "http://example.com/dir/page.html?q=1#frag"},
        {"#", "http://example.com/dir/page.html?q=1"},
        {"", "http://example.com/dir/page.html?q=1"},
        {"my clip.mp4", "http://example.com/dir/my%20clip.mp4"},
        {"a%20b.mp4", "http://example.com/dir/a%20b.mp4"},
        {"https://other.example/abs", "https://other.example/abs"},
        {"about:blank", "about:blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        auto u = URL::parse(c.ref, *base);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->absoluteString(), c.expected);
    }
    // lastPathComponent decodes the %20 that resolution added, giving back the blank.
    EXPECT_EQ(URL::parse("my clip.mp4", *base)->lastPathComponent(), "my clip.mp4");
    // Text with a scheme is never taken as relative.
    EXPECT_FALSE(URL::parse("http://exa mple.com/", *base));
    // Nothing is relative to an opaque address.
    EXPECT_FALSE(URL::parse("x.html", *URL::parse("about:blank")));
}

TEST(URL, FileURLsFromPaths) {
    struct Case {
        const char* path;
        const char* expected;
        const char* last;
    };
    // Blank, '#', '?', '%' and bytes above ASCII are escaped, while '/' stays. path() returns the
    // path as given, and parsing absoluteString gives it back, so the escaping round-trips.
    const Case cases[] = {
        {"/tmp/plain.mp4", "file:///tmp/plain.mp4", "plain.mp4"},
        {"/home/me/My Music/a b.mp3", "file:///home/me/My%20Music/a%20b.mp3", "a b.mp3"},
        {"/d/caf\xc3\xa9 #1?.pdf", "file:///d/caf%C3%A9%20%231%3F.pdf", "caf\xc3\xa9 #1?.pdf"},
        {"/d/100%.txt", "file:///d/100%25.txt", "100%.txt"},
        {"/Documents/Inbox/report.pdf", "file:///Documents/Inbox/report.pdf", "report.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        URL u = URL::fileURLWithPath(c.path);
        EXPECT_EQ(u.absoluteString(), c.expected);
        EXPECT_TRUE(u.isFileURL());
        EXPECT_EQ(u.path(), c.path);
        EXPECT_EQ(u.lastPathComponent(), c.last);
        // The text parses back to the same path.
        auto back = URL::parse(u.absoluteString());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->path(), c.path);
    }
    // A path without a leading slash still yields an absolute path, and its last component is
    // kept.
    URL relative = URL::fileURLWithPath("some/file.txt");
    EXPECT_EQ(relative.path().front(), '/');
    EXPECT_EQ(relative.lastPathComponent(), "file.txt");
}

TEST(URL, PercentEncodingAndDecoding) {
    // Letters and the unreserved "-._~" stay, and so does '/'. '?', '#', '%', '+' and '&' become
    // upper-case escapes.
    EXPECT_EQ(URL::percentEncodePath("/a b/\xc3\xa9-._~x"), "/a%20b/%C3%A9-._~x");
    EXPECT_EQ(URL::percentEncodePath("?#%+&"), "%3F%23%25%2B%26");
    struct Case {
        const char* in;
        const char* out;
    };
    // '+' stays '+', lower-case hex decodes, and a '%' not followed by two hex digits stays
    // literal. So in "%%41" the first '%' is kept and "%41" decodes.
    const Case cases[] = {
        {"a%20b", "a b"}, {"%C3%A9", "\xc3\xa9"}, {"%2f%2F", "//"}, {"a+b", "a+b"},
        {"100%", "100%"}, {"%zz", "%zz"},         {"%4", "%4"},     {"%%41", "%A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(URL::percentDecode(c.in), c.out);
    }
}
