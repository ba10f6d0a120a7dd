#include "platform/net/URLResponse.h"

#include <gtest/gtest.h>

namespace tdl {
namespace {

struct NameCase {
    const char* name;
    std::string url;
    std::string mime;
    std::string disposition;  // "" = no such field
    std::string expected;
};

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
        if (!c.mime.empty()) h["Content-Type"] = c.mime + "; charset=utf-8";
        if (!c.disposition.empty()) h["Content-Disposition"] = c.disposition;
        auto r = URLResponse::http(c.url, 200, h);
        EXPECT_EQ(r.suggestedFilename(), c.expected);
    }
}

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
        if (!c.disposition.empty()) h["Content-Disposition"] = c.disposition;
        EXPECT_EQ(URLResponse::http(c.url, 200, h).suggestedFilename(), c.expected);
    }
    EXPECT_EQ(URLResponse::sanitizeFilename(std::string(300, 'a') + ".mp4").size(), 255u);
}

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
    EXPECT_EQ(own.suggestedFilename(), "stream.m4a");
    EXPECT_EQ(own.expectedContentLength(), -1);
}

}  // namespace
}  // namespace tdl
