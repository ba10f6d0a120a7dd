#pragma once
// Publishes a service on the local network over Avahi (DNS-SD over mDNS),
// driven from the main loop. Without an Avahi daemon nothing is published and
// one log line says so; the caller goes on either way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tdl {

class BonjourPublisher {
  public:
    BonjourPublisher();
    ~BonjourPublisher();
    BonjourPublisher(const BonjourPublisher&) = delete;
    BonjourPublisher& operator=(const BonjourPublisher&) = delete;

    // type as "_http._tcp." (the final dot optional); domain "" or "local." is
    // the default domain; an empty name publishes under the machine's host name.
    // Main thread only.
    void publish(std::string type, std::string domain, std::string name, uint16_t port);
    void unpublish();

    // The name the service is registered under, once the daemon confirmed it.
    std::optional<std::string> publishedName() const { return published_; }
    std::function<void(const std::string&)> onPublished;

    struct Avahi;  // library state
    // Avahi's state callbacks (client is an AvahiClient*).
    void clientChanged(void* client, int state);
    void groupChanged(int state);

  private:
    void addService();

    Avahi* avahi_ = nullptr;
    std::string type_;
    std::string domain_;
    std::string name_;
    uint16_t port_ = 0;
    std::string registering_;
    std::optional<std::string> published_;
};

}  // namespace tdl
