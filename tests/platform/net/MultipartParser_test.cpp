/*
 * Tests MultipartParser by feeding multipart bodies in pieces and collecting what its three
 * callbacks report. onPartBegin opens a new content slot with the part's header lines, onPartData
 * appends to the latest slot, and onPartEnd counts completed parts. Bodies come from the
 * multipartBody helper. The checks cover byte-exact content under many chunk sizes, finding the
 * boundary from the first line or from a Content-Type value, preamble and epilogue, truncated
 * bodies, and input the parser must refuse.
 */
#include "platform/net/MultipartParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/net/ServerTestSupport.h"

using tdl::MultipartParser;

namespace {

// contents[i] and headers[i] belong to the i-th part begun. ended counts onPartEnd calls, so it
// stays below contents.size() when a body is cut off.
struct Received {
    std::vector<std::vector<std::string>> headers;
    std::vector<std::string> contents;
    int ended = 0;
};

// Feeds body in pieces of the given size and records what comes out.
Received parse(MultipartParser& p, const std::string& body, size_t piece) {
    Received r;
    p.onPartBegin = [&](const MultipartParser::Part& part) {
        r.headers.push_back(part.headerLines);
        r.contents.emplace_back();
    };
    // Relies on onPartBegin having run first, because back() on an empty vector is undefined.
    p.onPartData = [&](std::string_view d) { r.contents.back().append(d); };
    p.onPartEnd = [&] { ++r.ended; };
    // The last piece can be shorter. A 10-byte body with piece 4 is fed as 4, 4 and 2 bytes.
    for (size_t at = 0; at < body.size(); at += piece) p.feed(std::string_view(body).substr(at, piece));
    return r;
}

// The boundary for the chunking test. kTricky is built from its prefixes.
const std::string kBoundary = "----WebKitFormBoundaryx7Qz";

// Content that looks like a delimiter without being one.
const std::string kTricky = "a\r\n--" + kBoundary.substr(0, 10) + "\r\n-\r\n\r\n--" +
                            kBoundary.substr(0, kBoundary.size() - 1) + "\r";

class ChunkSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(ChunkSizes, PartsArriveByteExactWhateverTheChunking) {
    // 70000 bytes, so the file part spans many pieces for all but the largest chunk size.
    std::string big = tdl::test::patternBytes(70000);
    std::string body =
        tdl::test::multipartBody(kBoundary, {{"form-data; name=\"file\"; filename=\"clip.mp4\"", big},
                                             {"form-data; name=\"tricky\"; filename=\"t.bin\"", kTricky},
                                             {"form-data; name=\"empty\"; filename=\"zero.bin\"", ""},
                                             {"form-data; name=\"submit\"", "Submit", ""}});
    MultipartParser p(kBoundary);
    Received r = parse(p, body, GetParam());
    EXPECT_TRUE(p.finished());
    EXPECT_FALSE(p.failed());
    ASSERT_EQ(r.contents.size(), 4u);
    EXPECT_EQ(r.ended, 4);
    // Compared with == inside EXPECT_TRUE, so a failure does not print 70000 bytes.
    EXPECT_TRUE(r.contents[0] == big);
    EXPECT_EQ(r.contents[1], kTricky);
    EXPECT_EQ(r.contents[2], "");
    EXPECT_EQ(r.contents[3], "Submit");
    EXPECT_EQ(r.headers[0][0], "Content-Disposition: form-data; name=\"file\"; filename=\"clip.mp4\"");
    // The last part was built with an empty content type, so only its Content-Disposition line is
    // reported.
    EXPECT_EQ(r.headers[3].size(), 1u);
}

// Sizes run from single bytes up to more than the whole body, so delimiters and headers fall
// across piece edges at many positions. 1 << 20 feeds the body in one call.
INSTANTIATE_TEST_SUITE_P(Pieces, ChunkSizes, ::testing::Values(1, 2, 3, 7, 41, 4093, 32768, 1 << 20));

TEST(MultipartParser, LearnsTheBoundaryFromTheFirstLineWhenNoneIsGiven) {
    std::string body = tdl::test::multipartBody("abc", {{"form-data; name=\"f\"; filename=\"x\"", "hello"}});
    // No boundary is given, so the parser must take it from the first delimiter line, "--abc".
    MultipartParser p;
    Received r = parse(p, body, 5);
    EXPECT_TRUE(p.finished());
    EXPECT_EQ(p.boundary(), "abc");
    ASSERT_EQ(r.contents.size(), 1u);
    EXPECT_EQ(r.contents[0], "hello");
}

TEST(MultipartParser, SkipsAPreambleAndIgnoresTheEpilogue) {
    std::string body = "preamble text\r\n" +
                       tdl::test::multipartBody("b1", {{"form-data; name=\"f\"; filename=\"x\"", "data"}}) +
                       "epilogue --b1\r\n";
    MultipartParser p("b1");
    Received r = parse(p, body, 3);
    EXPECT_TRUE(p.finished());
    ASSERT_EQ(r.contents.size(), 1u);
    EXPECT_EQ(r.contents[0], "data");
}

TEST(MultipartParser, ABodyCutBeforeItsClosingDelimiterIsNotFinished) {
    std::string body = tdl::test::multipartBody("b1", {{"form-data; name=\"f\"; filename=\"x\"", "data"}});
    // Drops the 8 bytes of the closing delimiter "--b1--\r\n", so the part is begun but never
    // ended.
    body.resize(body.size() - 8);
    MultipartParser p("b1");
    Received r = parse(p, body, 4);
    EXPECT_FALSE(p.finished());
    EXPECT_FALSE(p.failed());
    EXPECT_EQ(r.ended, 0);
}

TEST(MultipartParser, RefusesBodiesThatAreNotMultipart) {
    struct Case {
        std::string boundary;
        std::string body;
    } cases[] = {
        {"", "name=value&other=2"},
        {"", "no line end at all but long enough to give up on " + std::string(400, 'x')},
        {"b1", "--b1\r\n" + std::string(MultipartParser::kMaxHeaderBytes + 10, 'h')},
        {"b1", "--b1garbage-after-boundary"},
    };
    for (const auto& c : cases) {
        MultipartParser p(c.boundary);
        parse(p, c.body, 7);
        EXPECT_FALSE(p.finished()) << c.body.substr(0, 40);
        // Only the cases with no boundary or a body over 100 bytes must report failed(). The short
        // "--b1garbage" case need only be unfinished.
        if (c.boundary.empty() || c.body.size() > 100) {
            EXPECT_TRUE(p.failed()) << c.body.substr(0, 40);
        }
    }
}

TEST(MultipartParser, BoundaryFromContentType) {
    struct Case {
        const char* contentType;
        const char* boundary;
    } cases[] = {
        {"multipart/form-data; boundary=----abc123", "----abc123"},
        {"multipart/form-data; boundary=\"quoted; value\"", "quoted; value"},
        {"Multipart/Form-Data; charset=utf-8; BOUNDARY=XyZ ; other=1", "XyZ"},
        {"multipart/form-data; notboundary=x", ""},
        {"application/x-www-form-urlencoded", ""},
    };
    // Parameter names match in any letter case, a quoted value loses its quotes, and surrounding
    // spaces are trimmed. A missing boundary parameter or a non-multipart type gives "", and so
    // does a name that merely ends in boundary.
    for (const auto& c : cases)
        EXPECT_EQ(MultipartParser::boundaryFromContentType(c.contentType), c.boundary) << c.contentType;
}

}  // namespace
