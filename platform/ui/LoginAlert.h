#pragma once
// The login alert: asks for a login and a password for a host (and realm) in
// an alert with two fields, "Cancel" and "Login". The program installs it as
// the download client's login prompt at launch.
#include <functional>
#include <optional>
#include <string>

namespace tdl {

class LoginAlert {
  public:
    struct Login {
        std::string user;
        std::string password;
    };
    // The entered login, or nullopt when the user cancels. Called exactly once.
    using Reply = std::function<void(std::optional<Login>)>;

    // Shows the alert in the key window. failureCount > 0 says an earlier
    // login was refused. Without a window to show it in, replies nullopt at
    // once, so that nothing waits for an answer that cannot come.
    static void ask(const std::string& host, const std::string& realm, int failureCount, Reply reply);
};

}  // namespace tdl
