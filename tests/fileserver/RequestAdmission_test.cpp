// Who the file server answers, seen from a real loopback client sending what a
// hostile web page's browser would: a request addressed to some other name
// (DNS rebinding) gets nothing, and an upload sent by another web page (its
// Origin) stores nothing; uploads from programs and from the server's own
// pages still work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>

#include "platform/foundation/Text.h"
#include "tests/fileserver/FileServerTestSupport.h"

using tdl::test::FormPart;
using tdl::test::multipartBody;
using tdl::test::RawClient;
using tdl::test::RawResponse;
using tdl::test::readFile;
using tdl::test::writeFile;

namespace {

class FileServerAdmission : public tdl::test::FileServerTest {
  protected:
    // Appends the server's own port, so own("localhost") yields "localhost:" followed by the port
    // number: a Host or Origin value that names this server exactly.
    std::string own(const std::string& host) const { return host + ":" + std::to_string(port_); }

    // One request with the given head lines (each without its line end).
    RawResponse send(const std::string& method, const std::vector<std::string>& lines,
                     const std::string& body = "") {
        // Every request built here asks for "/" over HTTP/1.1; only the head lines and the body
        // vary.
        std::string head = method + " / HTTP/1.1\r\n";
        for (const auto& l : lines) head += l + "\r\n";
        // The framing headers are added only when there is a body, with the length taken from
        // body.size(), so a request without a body carries neither header.
        if (!body.empty())
            head += "Content-Type: multipart/form-data; boundary=" + std::string(kBoundary) +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        // Connection: close ends the head and lets the reply end when the server closes; the blank
        // line marks the end of the head.
        head += "Connection: close\r\n\r\n";
        RawClient c(port_);
        c.send(head + body);
        return c.readResponse(60);
    }
    // An upload of holiday.mp4 (the user has one) and of a new file.
    std::string hostileUpload() const {
        // One part overwrites holiday.mp4, which each upload case first fills with mine, and the
        // other creates new.html. The tests read these two files to tell a stored upload from a
        // refused one.
        return multipartBody(kBoundary, {{"form-data; name=\"a\"; filename=\"holiday.mp4\"", "page's bytes"},
                                         {"form-data; name=\"b\"; filename=\"new.html\"", "<script>"}});
    }
    // Lists only the entries directly in the folder. A set makes the before-and-after comparisons
    // ignore order.
    std::set<std::string> names(const std::string& folder) const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename());
        return out;
    }

    // The same boundary goes into every multipart body and its Content-Type line, so the server
    // can find the parts.
    static constexpr const char* kBoundary = "----formboundary7MA4YWxkTrZu0gW";
    // Written into holiday.mp4 before each upload case, so an unchanged file shows the upload was
    // refused.
    const std::string mine = "the user's own holiday film";
};

// Returns the host name up to its first dot, so "box.lan" becomes "box"; the tests build their
// name cases from it.
std::string machineName() {
    // The buffer starts zeroed and gethostname is given one byte less than its size, so the string
    // stays terminated even if the name is cut short.
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    std::string name = host;
    return name.substr(0, name.find('.'));
}

TEST_F(FileServerAdmission, OnlyRequestsAddressedToThisMachineAreAnswered) {
    // Known content to look for, so a refused reply can be checked for leaking it.
    writeFile(folder_.inRoot("private-notes.txt"), "secret");
    const std::string name = machineName();
    // With an empty name, the cases built from it would test only suffixes.
    ASSERT_FALSE(name.empty());
    struct Case {
        std::string host;
        bool answered;
    };
    // Answered: address literals with or without a port, bracketed IPv6, localhost, the machine's
    // name and name.local, with letter case and a trailing dot ignored. Refused: any other name,
    // names that only begin with an accepted one, unbracketed or unclosed IPv6, a port out of
    // range or with trailing letters, a user part, and an empty Host.
    const Case cases[] = {
        {own("127.0.0.1"), true},
        {"127.0.0.1", true},
        {own("192.168.1.20"), true},
        {own("[::1]"), true},
        {"[fe80::1]", true},
        {own("localhost"), true},
        {"LocalHost.", true},
        {own(name), true},
        {own(name + ".local"), true},
        {tdl::asciiLower(name) + ".LOCAL.", true},
        {own("rebind.attacker.example"), false},
        {"rebind.attacker.example", false},
        {own("127.0.0.1.rebind.example"), false},
        {own("localhost.rebind.example"), false},
        {own(name + ".rebind.example"), false},
        {own(name + ".local.rebind.example"), false},
        {own("2130706433.example"), false},
        {"::1", false},
        {"[::1", false},
        {"[rebind.example]:80", false},
        {"127.0.0.1:99999", false},
        {"127.0.0.1:80x", false},
        {"user@127.0.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // HEAD is checked as well as GET, so a refusal must hold for a reply that has no body.
        for (const char* method : {"GET", "HEAD"}) {
            SCOPED_TRACE(std::string(method) + " with Host: " + c.host);
            RawClient client(port_);
            client.send(std::string(method) + " /private-notes.txt HTTP/1.1\r\nHost: " + c.host +
                        "\r\nConnection: close\r\n\r\n");
            // The flag is true only for HEAD, whose reply carries headers but no body.
            RawResponse r = client.readResponse(60, std::string(method) == "HEAD");
            if (c.answered) {
                EXPECT_EQ(r.status, 200);
            } else {
                // A refused request gets 421, and its body must not contain the file's content.
                EXPECT_EQ(r.status, 421);
                EXPECT_EQ(r.body.find("secret"), std::string::npos);
            }
            // Answered and refused replies alike must carry nosniff.
            EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
        }
    }
    // The folder's listing neither.
    RawResponse listing = send("GET", {"Host: " + own("rebind.attacker.example")});
    EXPECT_EQ(listing.status, 421);
    EXPECT_EQ(listing.body.find("private-notes"), std::string::npos);
    // The refusal is plain text with a message that tells the reader which addresses are answered.
    EXPECT_EQ(listing.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_NE(listing.body.find("this machine's own address or name"), std::string::npos) << listing.body;
}

TEST_F(FileServerAdmission, UploadsFromOtherWebPagesStoreNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int status;  // 200 when stored
    };
    // The Host line that most cases use; the stored cases pair it with a matching Origin.
    const std::string host = "Host: " + own("127.0.0.1");
    const Case cases[] = {
        {"a program, no Origin", {host}, 200},
        {"the server's own page", {host, "Origin: http://" + own("127.0.0.1")}, 200},
        {"its own page by name", {"Host: " + own("localhost"), "Origin: http://" + own("localhost")}, 200},
        {"scheme in capitals", {host, "Origin: HTTP://" + own("127.0.0.1")}, 200},
        {"a sandboxed or file page", {host, "Origin: null"}, 403},
        {"another loopback address", {host, "Origin: http://" + own("127.0.0.2")}, 403},
        {"another port", {host, "Origin: http://127.0.0.1:" + std::to_string(port_ + 1)}, 403},
        {"the default port", {host, "Origin: http://127.0.0.1"}, 403},
        {"https", {host, "Origin: https://" + own("127.0.0.1")}, 403},
        {"a site", {host, "Origin: http://attacker.example"}, 403},
        {"the same machine by another name", {host, "Origin: http://" + own("localhost")}, 403},
        {"a site with the address in it",
         {host, "Origin: http://" + own("127.0.0.1") + ".attacker.example"},
         403},
        {"an empty Origin", {host, "Origin: "}, 403},
        {"the header's name in small letters", {host, "origin: http://attacker.example"}, 403},
        {"the header's name in capitals", {host, "ORIGIN: null"}, 403},
        {"a second Origin",
         {host, "Origin: http://" + own("127.0.0.1"), "Origin: http://attacker.example"},
         403},
        {"no Host to compare with", {"Origin: http://" + own("127.0.0.1")}, 403},
        {"a rebound name, same origin",
         {"Host: " + own("rebind.attacker.example"), "Origin: http://" + own("rebind.attacker.example")},
         421},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same folder, so one case's stored upload cannot make the next
        // one look refused or stored.
        writeFile(folder_.inRoot("holiday.mp4"), mine);
        std::filesystem::remove(folder_.inRoot("new.html"));
        // Snapshots of the folder and the upload counter, compared after the reply.
        const auto before = names(folder_.root());
        const int posted = uploadsPosted_;

        // HTTP/1.0 carries no Host unless one is given.
        RawClient client(port_);
        // Every case but "no Host to compare with" starts with its Host line, so only that one
        // goes out as HTTP/1.0.
        std::string head =
            std::string("POST / HTTP/1.") + (c.lines.front().rfind("Host:", 0) == 0 ? "1" : "0") + "\r\n";
        for (const auto& l : c.lines) head += l + "\r\n";
        const std::string body = hostileUpload();
        // The framing headers always follow the case's own lines, and the body goes in the same
        // send as the head.
        head += "Content-Type: multipart/form-data; boundary=" + std::string(kBoundary) +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        client.send(head + body);
        RawResponse r = client.readResponse(60);
        settle();

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
        // When stored, both files hold the uploaded bytes and the counter rises by exactly one.
        if (c.status == 200) {
            EXPECT_EQ(readFile(folder_.inRoot("holiday.mp4")), "page's bytes");
            EXPECT_EQ(readFile(folder_.inRoot("new.html")), "<script>");
            EXPECT_EQ(uploadsPosted_, posted + 1);
        } else {
            EXPECT_EQ(readFile(folder_.inRoot("holiday.mp4")), mine);
            EXPECT_EQ(names(folder_.root()), before);
            EXPECT_EQ(uploadsPosted_, posted);
        }
        // Whether the upload was stored or refused, no file may be left in the uploads folder.
        EXPECT_TRUE(names(uploads()).empty());
    }
}

TEST_F(FileServerAdmission, ForeignUploadIsRefusedBeforeItsBodyIsSent) {
    // The answer comes on the head alone: nothing of the body is read.
    const std::string body = hostileUpload();
    RawClient client(port_);
    // Only the head is sent, announcing the full body length and without Connection: close; the
    // reply must arrive while the body is still unsent.
    client.send("POST / HTTP/1.1\r\nHost: " + own("127.0.0.1") +
                "\r\nOrigin: http://attacker.example\r\nContent-Type: multipart/form-data; boundary=" +
                kBoundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    RawResponse r = client.readResponse(60);
    EXPECT_EQ(r.status, 403);
    // The refusal's text names other web pages as the reason.
    EXPECT_NE(r.body.find("Other web pages"), std::string::npos) << r.body;
    // The body follows the refusal. Neither file existed in this test, so their absence shows
    // nothing was written from it.
    client.send(body);
    settle();
    EXPECT_FALSE(std::filesystem::exists(folder_.inRoot("holiday.mp4")));
    EXPECT_FALSE(std::filesystem::exists(folder_.inRoot("new.html")));
}

// Where a request's body ends must be beyond doubt. A request that a server,
// or anything in front of it, could read in two ways is how a request is
// smuggled inside another one's body: such a request is answered 400 (501 for
// a coding the server does not undo) on its head alone, stores nothing, and
// its connection is closed, so that the bytes after it are never answered.
TEST_F(FileServerAdmission, ARequestWhoseBodyCouldEndInTwoPlacesIsRefusedAndItsConnectionClosed) {
    // The file that the second request asks for; its content shows whether that request was
    // answered.
    writeFile(folder_.inRoot("private-notes.txt"), "secret");
    const std::string upload =
        multipartBody(kBoundary, {{"form-data; name=\"a\"; filename=\"smuggled.html\"", "<script>"}});
    char size[16];
    // Chunk sizes are hexadecimal, so a 300-byte upload gives "12c". The single chunk is followed
    // by the zero-size chunk that ends the body.
    snprintf(size, sizeof size, "%zx", upload.size());
    const std::string chunked = std::string(size) + "\r\n" + upload + "\r\n0\r\n\r\n";
    // A request of its own, where one reading of the first one ends.
    const std::string second = "GET /private-notes.txt HTTP/1.1\r\nHost: " + own("127.0.0.1") + "\r\n\r\n";
    const std::string n = std::to_string(upload.size());
    const std::string te = "Transfer-Encoding: ";
    const std::string cl = "Content-Length: ";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string body;  // the second request follows it
        int status;        // 200: taken, the upload stored and the second request answered
        // Only the HTTP/1.0 case overrides the default version.
        const char* version = "1.1";
    };
    // Only a single plain Content-Length, or a single Transfer-Encoding that is exactly chunked in
    // any letter case, is taken. A coding before chunked gets 501, and every other ambiguous head
    // gets 400. In "two lengths", the second length also covers the following request, so the two
    // readings disagree on whether that request is body.
    const Case cases[] = {
        {"a length and chunked", {cl + std::to_string(chunked.size()), te + "chunked"}, chunked, 400},
        {"chunked and a length", {te + "chunked", cl + "0"}, chunked, 400},
        {"two lengths", {cl + n, cl + std::to_string(upload.size() + second.size())}, upload, 400},
        {"the same length twice", {cl + n, cl + n}, upload, 400},
        {"the same length twice in one field", {cl + n + ", " + n}, upload, 400},
        {"a length that is no plain number", {cl + "+" + n}, upload, 400},
        {"a space before a header's colon", {"Transfer-Encoding : chunked", cl + n}, chunked, 400},
        {"chunked in HTTP/1.0", {te + "chunked"}, chunked, 400, "1.0"},
        {"a coding before chunked", {te + "gzip, chunked"}, chunked, 501},
        {"a coding that is not chunked", {te + "gzip"}, chunked, 400},
        {"chunked twice", {te + "chunked, chunked"}, chunked, 400},
        {"chunked in two fields", {te + "chunked", te + "chunked"}, chunked, 400},
        {"chunked with a space after it", {te + "chunked "}, chunked, 400},
        {"an empty coding", {te}, chunked, 400},
        {"one length", {cl + n}, upload, 200},
        {"chunked alone", {te + "chunked"}, chunked, 200},
        {"chunked in capitals", {te + "CHUNKED"}, chunked, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder_.inRoot("smuggled.html"));
        const auto before = names(folder_.root());
        const int posted = uploadsPosted_;

        // The head has no length or coding except those in the case's lines, and no Connection:
        // close.
        std::string head = std::string("POST / HTTP/") + c.version + "\r\nHost: " + own("127.0.0.1") +
                           "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary + "\r\n";
        for (const auto& l : c.lines) head += l + "\r\n";
        RawClient client(port_);
        // Head, blank line, body and the second request all go in one send, as a smuggled request
        // would arrive.
        client.send(head + "\r\n" + c.body + second);
        RawResponse r = client.readResponse(10);
        // A smaller limit is used when a refusal is expected, since no second reply should come at
        // all.
        RawResponse next = client.readResponse(c.status == 200 ? 10 : 2);
        settle();

        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(readFile(folder_.inRoot("smuggled.html")), "<script>");
            EXPECT_EQ(uploadsPosted_, posted + 1);
            EXPECT_EQ(next.body, "secret");
            // An accepted case skips the refusal checks below.
            continue;
        }
        // The header value is compared in lower case, so any letter case of "close" passes.
        EXPECT_EQ(tdl::asciiLower(r.header("Connection")), "close");
        // The server must actually close the connection, and no reply may be parsed for the bytes
        // after the body.
        EXPECT_TRUE(client.waitClosed(10)) << "the connection stayed open";
        EXPECT_EQ(next.status, 0) << "the bytes after the body were answered:\n" << next.raw;
        EXPECT_EQ(next.body.find("secret"), std::string::npos);
        // A refused request leaves the folder, the upload counter and the uploads folder as they
        // were.
        EXPECT_EQ(names(folder_.root()), before);
        EXPECT_EQ(uploadsPosted_, posted);
        EXPECT_TRUE(names(uploads()).empty());
    }
}

}  // namespace
