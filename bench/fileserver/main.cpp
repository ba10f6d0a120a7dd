// Runs the Wi-Fi file server (the embedded server with the program's own
// connection class) on 127.0.0.1 over a folder until SIGINT or SIGTERM, so
// that run.sh can load it with curl and wrk like any computer on the network.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fileserver/MyHTTPConnection.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpServer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER PORT [UPLOAD_FOLDER]\n", argv[0]);
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto style = std::make_shared<const std::string>(
        tdl::FileManager::readFile(tdl::AppContainer::resourcePath("style.css")).value_or(""));
    tdl::HttpServer server;
    server.setDocumentRoot(argv[1]);
    // Where uploads wait, as the program's tmp/uploads does (same file system as FOLDER).
    if (argc > 3) server.setUploadFolder(argv[3]);
    server.setListenAddress("127.0.0.1");
    server.setPort(std::atoi(argv[2]));
    auto pages = std::make_shared<tdl::IndexPages>();
    server.setConnectionFactory([style, pages](const tdl::HttpConnection::Context& c) {
        return std::make_unique<tdl::MyHTTPConnection>(c, style, pages);
    });
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start: %s\n", error.c_str());
        return 1;
    }
    std::printf("ready %d\n", server.listeningPort());
    std::fflush(stdout);
    while (!stopRequested) tdl::RunLoop::runFor(0.1);
    server.stop();
    return 0;
}
