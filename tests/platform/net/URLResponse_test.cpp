/*
 * Checks how URLResponse picks a file name for a response and how HttpHeaderValue reads header
 * parameters and content ranges. Most tests are tables: each row builds an HttpHeaders map, makes
 * a response with URLResponse::http and compares suggestedFilename with the expected name. The
 * rows cover where the name comes from, names that would leave the folder, direction controls and
 * leading dots, and the byte limit on long names. One test also creates each suggested name on
 * disk. Another reads very long header values from a loopback server through URLConnection while
 * the run loop turns.
 */
#include "platform/net/URLResponse.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpHeaderValue.h"
#include "platform/net/URLConnection.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TemporaryContainer.h"

namespace tdl {
namespace {

// One table row. SCOPED_TRACE labels a failing row with name. mime and disposition become header
// fields only when they are non-empty. expected is the exact string suggestedFilename must return.
struct NameCase {
    const char* name;
    std::string url;
    std::string mime;
    std::string disposition;  // "" = no such field
    std::string expected;
};

// The rows give this order of sources: a filename from Content-Disposition, then the last decoded
// path segment, then the host. The type's extension is added only when the chosen name has none.
// For example, /watch with video/mp4 gives watch.mp4, get.php keeps .php, and an unknown type adds
// nothing. The starred, charset-tagged form beats a plain filename, and a Latin-1 value comes back
// as UTF-8.
TEST(URLResponseSuggestedFilename, FollowsDispositionThenPathThenHost) {
    const NameCase cases[] = {
        {"path component", "http://h.example/a/clip.mp4?x=1", "video/mp4", "", "clip.mp4"},
        {"decoded path", "http://h.example/My%20Song.mp3", "audio/mpeg", "", "My Song.mp3"},
        {"extension from the type", "http://h.example/watch", "video/mp4", "", "watch.mp4"},
        {"own extension kept", "http://h.example/get.php", "video/mp4", "", "get.php"},
        {"unknown type adds nothing", "http://h.example/file", "Unknow", "", "file"},
        {"no path: host and type", "http://h.example/", "text/html", "", "h.example.html"},
        {"quoted disposition", "http://h.example/get.php", "video/mp4",
         "attachment; filename=\"My Clip.mp4\"", "My Clip.mp4"},
        {"token disposition", "http://h.example/get.php", "audio/mpeg",
         "attachment; filename=song.mp3; size=3", "song.mp3"},
        {"disposition without extension", "http://h.example/get.php", "audio/mpeg",
         "attachment; filename=\"song\"", "song.mp3"},
        {"RFC 5987 wins over the plain name", "http://h.example/d", "application/octet-stream",
         "attachment; filename=\"fallback.mp4\"; filename*=UTF-8''%E2%82%AC%20rates.mp4", "\u20ac rates.mp4"},
        {"RFC 5987 in Latin-1", "http://h.example/d", "text/plain",
         "attachment; filename*=iso-8859-1'en'%A3%20rates.txt", "\u00a3 rates.txt"},
        {"escaped quote", "http://h.example/d", "", "attachment; filename=\"a \\\"b\\\".mp4\"",
         "a \"b\".mp4"},
        {"disposition without a name", "http://h.example/v.webm", "video/webm", "inline", "v.webm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeaders h;
        // A charset parameter is appended, so every row also shows the type is read without its
        // parameters. An empty mime leaves the field out, so no extension can be added.
        if (!c.mime.empty()) h["Content-Type"] = c.mime + "; charset=utf-8";
        if (!c.disposition.empty()) h["Content-Disposition"] = c.disposition;
        // Status 200 is fixed because only the URL and the header fields vary between rows.
        auto r = URLResponse::http(c.url, 200, h);
        EXPECT_EQ(r.suggestedFilename(), c.expected);
    }
}

// Every row expects a bare name. Raw or percent-encoded slashes and backslashes, in the header or
// in the URL path, leave only the last segment. A segment that is just ".." falls back to the next
// source. For example, filename ".." with /real.mp4 gives real.mp4, and a path ending in %2E%2E
// falls back to the host h.example. NUL and control bytes are dropped and do not end the name
// early.
TEST(URLResponseSuggestedFilename, NeverLeavesTheFolder) {
    const NameCase cases[] = {
        {"parent folders", "http://h.example/d", "", "attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"absolute path", "http://h.example/d", "", "attachment; filename=\"/etc/cron.d/job\"", "job"},
        {"backslashes", "http://h.example/d", "", "attachment; filename=\"..\\\\..\\\\evil.exe\"",
         "evil.exe"},
        {"dot-dot alone falls back to the path", "http://h.example/real.mp4", "",
         "attachment; filename=\"..\"", "real.mp4"},
        {"encoded slash in RFC 5987", "http://h.example/d", "",
         "attachment; filename*=UTF-8''..%2F..%2Fx.mp4", "x.mp4"},
        {"NUL and control characters dropped", "http://h.example/d", "",
         "attachment; filename*=UTF-8''a%00b%0A.mp4", "ab.mp4"},
        {"encoded slash in the URL path", "http://h.example/x%2F..%2F..%2Fy.mp4", "", "", "y.mp4"},
        {"encoded dot-dot in the URL path", "http://h.example/a/%2E%2E", "", "", "h.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeaders h;
        // No Content-Type is set, so no row gains an extension and each expected name shows the
        // cleaning alone.
        if (!c.disposition.empty()) h["Content-Disposition"] = c.disposition;
        EXPECT_EQ(URLResponse::http(c.url, 200, h).suggestedFilename(), c.expected);
    }
}

// A name from a server shows as what it is: no direction controls that
// reorder it on screen, no leading dot that hides it from the list.
TEST(URLResponseSuggestedFilename, ShowsAsItIsAndIsNeverHidden) {
    // Embedding, override and isolate controls are removed wherever they appear. The right-to-left
    // mark, em dash, U+206A and Arabic letter in one row are kept, so the rule is a fixed set of
    // code points, not a whole block. A cut multi-byte sequence becomes two U+FFFD, one for each
    // of its two bytes, and is not read as a control. Leading dots and spaces are stripped after
    // the controls go, so "..." leaves nothing and the URL path is used.
    const NameCase cases[] = {
        {"right-to-left override", "http://h.example/d", "",
         "attachment; filename*=UTF-8''invoice%E2%80%AEgpj.mp4", "invoicegpj.mp4"},
        {"every embedding and override", "http://h.example/d", "",
         "attachment; filename*=UTF-8''%E2%80%AAa%E2%80%ABb%E2%80%ACc%E2%80%ADd%E2%80%AE.mp4", "abcd.mp4"},
        {"isolates", "http://h.example/d", "",
         "attachment; filename*=UTF-8''%E2%81%A6a%E2%81%A7b%E2%81%A8c%E2%81%A9.mp4", "abc.mp4"},
        {"in the URL path", "http://h.example/x%E2%80%AEgpj.mp4", "", "", "xgpj.mp4"},
        {"neighbours kept: marks, dashes, Arabic", "http://h.example/d", "",
         "attachment; filename*=UTF-8''a%E2%80%8Fb%E2%80%94c%E2%81%AA%D8%B9.mp4",
         "a\u200fb\u2014c\u206a\u0639.mp4"},
        {"a cut sequence is repaired, not taken for one", "http://h.example/d", "",
         "attachment; filename=\"a\xE2\x80.mp4\"", "a\ufffd\ufffd.mp4"},
        {"leading dot", "http://h.example/d", "", "attachment; filename=\".hidden.mp4\"", "hidden.mp4"},
        {"dots and spaces after a control", "http://h.example/d", "",
         "attachment; filename*=UTF-8''%E2%80%AE.%20.x.mp4", "x.mp4"},
        {"only dots falls back to the path", "http://h.example/real.mp4", "", "attachment; filename=\"...\"",
         "real.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeaders h;
        if (!c.disposition.empty()) h["Content-Disposition"] = c.disposition;
        EXPECT_EQ(URLResponse::http(c.url, 200, h).suggestedFilename(), c.expected);
    }
}

// g_utf8_validate with an explicit length checks exactly s.size() bytes. It returns false for any
// malformed sequence and also for an embedded NUL within those bytes.
bool isValidUtf8(const std::string& s) {
    return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

// Names from servers must be creatable: at most 255 bytes with the extension
// kept, repaired before the cut, cut between characters.
TEST(URLResponseSanitizeFilename, LongNamesFitWithTheirExtension) {
    const std::string euro = "\u20ac";  // 3 bytes
    // Only the tail is compared. A long name is cut in its stem, so its exact bytes depend on
    // where a character boundary falls.
    struct Case {
        const char* name;
        std::string input;
        std::string expectedEnd;  // the name ends with this
    } cases[] = {
        {"plain", std::string(300, 'a') + ".mp4", ".mp4"},
        {"multi-byte characters across the cut",
         std::string(1, 'x') +
             [&] {
                 // 'x', 120 three-byte euro signs and ".mp3" make 365 bytes. Keeping ".mp3" leaves
                 // 251 bytes for the stem, which holds 'x' and 83 euro signs (250 bytes). That
                 // gives 254 in all, because a 255-byte cut would split a character.
                 std::string e;
                 for (int i = 0; i < 120; ++i) e += euro;
                 return e;
             }() +
             ".mp3",
         ".mp3"},
        {"invalid bytes repaired before the cut", std::string(200, '\xff') + ".m4a", ".m4a"},
        {"invalid byte just before the extension", std::string(250, 'b') + "\xfe.mp4", ".mp4"},
        {"an overlong 'extension' is cut with the rest", "a." + std::string(400, 'e'), "eee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = URLResponse::sanitizeFilename(c.input);
        // Every result, whatever its source, must fit within kMaxFilenameBytes.
        EXPECT_LE(out.size(), URLResponse::kMaxFilenameBytes);
        // Three is the most one dropped character can cost, since the euro sign and the repair
        // character U+FFFD are three bytes each. For example, 200 invalid bytes become 600
        // repaired bytes, 83 of which fit, giving 249 + 4 = 253.
        EXPECT_GE(out.size(), URLResponse::kMaxFilenameBytes - 3);  // at most one character short
        EXPECT_TRUE(isValidUtf8(out));
        // ASSERT ends the row before substr is given a start beyond the string, which would throw.
        ASSERT_GE(out.size(), c.expectedEnd.size());
        // In the overlong-extension row the tail is just "eee": an extension longer than the limit
        // cannot be kept, so it is cut with the stem.
        EXPECT_EQ(out.substr(out.size() - c.expectedEnd.size()), c.expectedEnd);
    }
    // Short names stay as they are.
    EXPECT_EQ(URLResponse::sanitizeFilename("clip.mp4"), "clip.mp4");
    // A 251-byte stem plus ".mp4" is exactly 255 bytes, the longest name that is left whole.
    EXPECT_EQ(URLResponse::sanitizeFilename(std::string(251, 'a') + ".mp4").size(), 255u);
    // The cleaning alone repairs but leaves the length to its caller.
    EXPECT_EQ(URLResponse::cleanFilename("dir/" + std::string(300, 'c') + "\x01\xff.mp4"),
              std::string(300, 'c') + "\xEF\xBF\xBD.mp4");
}

// Goes beyond string checks by creating each suggested name in a temporary folder, so the file
// system itself judges the length. Each row pushes one source to its longest: a 253-character host
// with ".html", a 400-byte header name, a header name that gains the type's extension, and a path
// of 120 %FF escapes whose repair triples their size.
TEST(URLResponseSanitizeFilename, SuggestedNamesCanBeCreated) {
    // Labels of 63, 63, 63 and 61 characters plus three dots give 253. With ".html" that would be
    // 258 bytes, so even the host has to be cut.
    std::string host = std::string(63, 'h') + "." + std::string(63, 'o') + "." + std::string(63, 's') + "." +
                       std::string(61, 't');  // 253 characters, as DNS allows
    std::string invalidPath;
    for (int i = 0; i < 120; ++i) invalidPath += "%FF";  // each byte becomes three when repaired
    struct Case {
        const char* name;
        std::string url;
        std::string disposition;
        std::string mime;
        std::string expectedEnd;
    } cases[] = {
        {"a host used whole, then the type's extension", "http://" + host + "/", "", "text/html", ".html"},
        {"a long disposition name", "http://h.example/d",
         "attachment; filename=\"" + std::string(400, 'n') + ".mkv\"", "", ".mkv"},
        {"a long name without extension gets the type's", "http://h.example/d",
         "attachment; filename=\"" + std::string(300, 'n') + "\"", "video/mp4", ".mp4"},
        {"a long invalid UTF-8 path", "http://h.example/" + invalidPath + ".webm", "", "", ".webm"},
    };
    // The assertion stops the test before any path is built on an empty folder path.
    TemporaryContainer dir(TemporaryContainer::Folder);
    ASSERT_FALSE(dir.path().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeaders h;
        if (!c.disposition.empty()) h["Content-Disposition"] = c.disposition;
        if (!c.mime.empty()) h["Content-Type"] = c.mime;
        std::string name = URLResponse::http(c.url, 200, h).suggestedFilename();
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(isValidUtf8(name));
        ASSERT_GE(name.size(), c.expectedEnd.size());
        EXPECT_EQ(name.substr(name.size() - c.expectedEnd.size()), c.expectedEnd);
        std::string path = dir / name;
        // Opening with "wb" creates the file, which fails when the name is too long for the file
        // system. The file is removed again so later rows start from an empty folder.
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << "cannot create " << name.size() << " bytes: " << name;
        if (f) std::fclose(f);
        std::remove(path.c_str());
    }
}

// value is a whole header value and separators holds the characters that end a parameter. An
// expected nullopt means the parameter must be reported absent.
struct ParameterCase {
    std::string value;
    std::string name;
    std::string separators;
    std::optional<std::string> expected;
};

// Names match regardless of case and only as whole names: xcharset is not charset. Spaces around
// '=' and the value are trimmed, but an unquoted value keeps its inner spaces. Quoted values keep
// separators such as ";" or "," and unescape \". An unterminated quote runs to the end. filename
// and filename* are distinct names. Empty or malformed input gives nullopt rather than an error.
TEST(HttpHeaderValue, ReadsParametersAsServersWriteThem) {
    const ParameterCase cases[] = {
        {"text/html; charset=UTF-8", "charset", ";", "UTF-8"},
        {"text/html;CHARSET = \"utf-8\" ; x=1", "charset", ";", "utf-8"},
        {"text/html", "charset", ";", std::nullopt},
        {"text/html; xcharset=a; charset=b", "charset", ";", "b"},
        {"attachment; filename=\"a;b.mp4\"; size=3", "filename", ";", "a;b.mp4"},
        {"attachment; filename=\"a \\\"b\\\".mp4\"", "filename", ";", "a \"b\".mp4"},
        {"attachment; filename=My Song.mp3 ; size=3", "filename", ";", "My Song.mp3"},
        {"attachment; filename*=UTF-8''a%20b.mp4; filename=\"c.mp4\"", "filename", ";", "c.mp4"},
        {"attachment; filename*=UTF-8''a%20b.mp4", "filename*", ";", "UTF-8''a%20b.mp4"},
        {"attachment; filename=\"unterminated", "filename", ";", "unterminated"},
        {"Basic realm=\"Vault\", charset=\"UTF-8\"", "realm", ",", "Vault"},
        {"Digest nonce=\"a,b\", realm=\"R\"", "realm", ",", "R"},
        {"", "filename", ";", std::nullopt},
        {";;;==;\"", "filename", ";", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HttpHeaderValue::parameter(c.value, c.name, c.separators), c.expected);
    }
}

TEST(HttpHeaderValue, ReadsContentRanges) {
    using R = HttpHeaderValue::ContentRange;
    struct Case {
        std::string value;
        std::optional<R> expected;
    } cases[] = {
        {"bytes 0-99/100", R{0, 99, 100}}, {"bytes 5000-65535/65536", R{5000, 65535, 65536}},
        {"bytes */4096", R{-1, -1, 4096}}, {"bytes 100-199/*", R{100, 199, -1}},
        {"Bytes  7-7/8", R{7, 7, 8}},      {"bytes */*", std::nullopt},
        {"bytes 9-1/10", std::nullopt},    {"bytes 1-2", std::nullopt},
        {"items 1-2/3", std::nullopt},     {"bytes 99999999999999999999-1/2", std::nullopt},
        {"bytes -1-2/3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto got = HttpHeaderValue::contentRange(c.value);
        // ASSERT stops the row when presence differs, so the field checks never dereference an
        // empty optional.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->first, c.expected->first);
            EXPECT_EQ(got->last, c.expected->last);
            EXPECT_EQ(got->total, c.expected->total);
        }
    }
}

// Header values as long as curl takes them (a line up to 100 KiB), from a
// real server: the probe reads them on the network thread, the name on the
// main thread; neither may recurse once per character.
TEST(URLResponseFromTheNetwork, HeaderValuesOfAnyLengthAreRead) {
    // The server, container and captured locals all live until the end of the test, past the
    // run-loop wait.
    LoopbackServer server;
    // 90 KiB stays under the 100 KiB line limit while being far longer than any name. The type
    // gets its own 90 KiB parameter, so the charset must be read past it.
    const std::string longName(90 * 1024, 'n');
    server.get("/get", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"" + longName + ".mp4\"");
        res.set_content("body", "video/mp4; x=\"" + std::string(90 * 1024, 'x') + "\"; charset=latin1");
    });
    TemporaryContainer container;
    std::optional<URLResponse> response;
    bool failed = false;
    // The first callback copies the response and the second records a failure, so the wait below
    // ends on either outcome.
    auto c = URLConnection::start(
        server.url("/get"), 20, [&](URLConnection&, const URLResponse& r) { response = r; },
        [&](URLConnection&, const HttpError&) { failed = true; });
    // The limit on the wait keeps a lost response from hanging the test.
    ASSERT_TRUE(RunLoop::runUntil([&] { return response.has_value() || failed; }, 30));
    ASSERT_TRUE(response) << "no response";
    EXPECT_EQ(response->mimeType(), "video/mp4");
    EXPECT_EQ(response->textEncodingName(), "latin1");
    std::string name = response->suggestedFilename();
    // 251 'n' plus ".mp4" is 255 bytes: the 90 KiB stem is cut and its extension is kept.
    EXPECT_EQ(name, std::string(251, 'n') + ".mp4");
}

// Type and encoding come back lower-cased and unquoted whatever the case in the field, and field
// names match regardless of case. A missing Content-Length gives -1.
TEST(URLResponse, ReadsTypeEncodingAndLengthFromTheFields) {
    auto r =
        URLResponse::http("http://h.example/a", 206,
                          {{"content-type", "Video/MP4; Charset=\"UTF-8\""}, {"Content-Length", "5000"}});
    EXPECT_EQ(r.statusCode(), 206);
    EXPECT_EQ(r.mimeType(), "video/mp4");
    EXPECT_EQ(r.textEncodingName(), "utf-8");
    EXPECT_EQ(r.expectedContentLength(), 5000);
    EXPECT_EQ(URLResponse::http("http://h.example/a", 200, {}).expectedContentLength(), -1);
    // A response the program makes itself.
    URLResponse own("http://h.example/stream", "audio/mp4", -1);
    // The name is the path segment "stream" plus the extension for audio/mp4, which is .m4a, not
    // .mp4.
    EXPECT_EQ(own.suggestedFilename(), "stream.m4a");
    EXPECT_EQ(own.expectedContentLength(), -1);
}

}  // namespace
}  // namespace tdl
