// The Wi-Fi file server's control inside the download manager: creation,
// start and stop, and the address shown in the settings screen.
#include "downloads/DlMan.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace tdl {

void DlMan::initializeFileServer() {
    logLine("File server: not available yet (folder %s)", topFolder().c_str());
    startStopServer(UserDefaults::standard().boolForKey("server_toggle"));
}

void DlMan::startStopServer(bool on) {
    logLine("File server: %s requested", on ? "start" : "stop");
}

void DlMan::updateServerAddressInUI(const Notification& notification) {
    (void)notification;
    logLine("File server: address lookup finished");
}

}  // namespace tdl
