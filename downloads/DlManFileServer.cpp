// The Wi-Fi file server's control inside the download manager: creation,
// start and stop, and the address shown in the settings screen.
#include <charconv>

#include "downloads/DlMan.h"
#include "fileserver/MyHTTPConnection.h"
#include "fileserver/localhostAddresses.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpServer.h"

namespace tdl {

namespace {

constexpr int kDefaultPort = 8080;

// The port from the configuration ("FileServerPort"; tests move it), 8080 when unset.
int configuredPort() {
    std::string text = Config::value("FileServerPort");
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return kDefaultPort;
    return port;
}

void showServerAddress(const std::string& text) {
    UserDefaults::standard().setString("server_add", text);
    UserDefaults::standard().synchronize();
    if (auto& changed = DlMan::serverAddressChanged()) changed();
}

}  // namespace

void DlMan::initializeFileServer() {
    httpServer_ = std::make_shared<HttpServer>();
    httpServer_->setType("_http._tcp.");
    // The folder at creation: the server keeps serving the top folder whatever the screen shows later.
    httpServer_->setDocumentRoot(saveTo_);
    // Uploads wait outside the folder served and listed, where no file of the user's can be taken for one.
    httpServer_->setUploadFolder(FileManager::join(AppContainer::tmp(), "uploads"));
    auto style = std::make_shared<const std::string>(
        FileManager::readFile(AppContainer::resourcePath("style.css")).value_or(""));
    auto pages = std::make_shared<IndexPages>();
    httpServer_->setConnectionFactory([style, pages](const HttpConnection::Context& context) {
        return std::make_unique<MyHTTPConnection>(context, style, pages);
    });
    startStopServer(UserDefaults::standard().boolForKey("server_toggle"));
}

void DlMan::startStopServer(bool on) {
    if (!httpServer_) return;
    if (!on) {
        httpServer_->stop();
        showServerAddress("Server Off");
        return;
    }
    if (httpServer_->isRunning()) return;
    httpServer_->setPort(configuredPort());
    std::string error;
    if (!httpServer_->start(&error)) {
        // The port stays the one configured; the next change of the switch tries again.
        showServerAddress(httpServer_->lastStartError() == HttpServer::StartError::PortInUse ? error
                                                                                             : "Server Off");
        return;
    }
    std::weak_ptr<DlMan> weak = std::static_pointer_cast<DlMan>(shared_from_this());
    localhostAddresses::lookUp([weak](const localhostAddresses::Dictionary& addresses) {
        if (auto self = weak.lock()) self->updateServerAddressInUI(addresses);
    });
}

void DlMan::updateServerAddressInUI(const localhostAddresses::Dictionary& addresses) {
    // A lookup that finishes after the switch went off must not overwrite "Server Off".
    if (!httpServer_ || !httpServer_->isRunning()) return;
    int port = httpServer_->listeningPort();
    auto address = localhostAddresses::preferredAddress(addresses);
    showServerAddress(address ? "http://" + *address + ":" + std::to_string(port)
                              : "No network address (port " + std::to_string(port) + ")");
}

}  // namespace tdl
