#pragma once
// A real file server (the embedded server with MyHTTPConnection) on
// 127.0.0.1 over a scratch download folder, as the file-server tests use it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fileserver/MyHTTPConnection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpServer.h"
#include "tests/platform/net/ServerTestSupport.h"

namespace tdl::test {

inline std::shared_ptr<const std::string> shippedStyleSheet() {
    return std::make_shared<const std::string>(
        readFile(std::string(TDL_SOURCE_DIR) + "/resources/style.css"));
}

class FileServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        style_ = shippedStyleSheet();
        server_.setDocumentRoot(folder_.root());
        server_.setUploadFolder(uploads());
        server_.setListenAddress("127.0.0.1");
        server_.setPort(0);
        auto style = style_;
        auto pages = std::make_shared<IndexPages>();
        server_.setConnectionFactory([style, pages](const HttpConnection::Context& c) {
            return std::make_unique<MyHTTPConnection>(c, style, pages);
        });
        NotificationCenter::defaultCenter().addObserver(this, MyHTTPConnection::kNewFileUploadedNotification,
                                                        [this](const Notification&) { ++uploadsPosted_; });
        std::string error;
        ASSERT_TRUE(server_.start(&error)) << error;
        port_ = server_.listeningPort();
    }
    void TearDown() override {
        server_.stop();
        RunLoop::drain();
        NotificationCenter::defaultCenter().removeObserver(this);
    }

    // Posts a multipart body, sent in pieces of the given size.
    RawResponse post(const std::string& target, const std::string& boundary, const std::string& body,
                     size_t piece = 1 << 20) {
        RawClient c(port_);
        c.send(postHead(target, boundary, body.size()));
        for (size_t at = 0; at < body.size(); at += piece) c.send(std::string_view(body).substr(at, piece));
        return c.readResponse(60);
    }
    // Where uploads wait until they are whole.
    std::string uploads() const { return folder_.path() + "/uploads"; }
    // Lets the main loop deliver what the server thread handed over.
    void settle() { RunLoop::runFor(0.05); }

    ScratchFolder folder_;
    HttpServer server_;
    std::shared_ptr<const std::string> style_;
    int port_ = 0;
    int uploadsPosted_ = 0;
};

}  // namespace tdl::test
