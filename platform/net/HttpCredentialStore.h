#pragma once
// Login names and passwords for HTTP authentication, kept per host and realm:
// in the secret service (libsecret) when one answers, and always in memory
// for the life of the process. Passwords are never logged.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tdl {

struct HttpCredentials {
    std::string user;
    std::string password;
    bool operator==(const HttpCredentials&) const = default;
};

class HttpCredentialStore {
  public:
    using Reply = std::function<void(std::optional<HttpCredentials>)>;

    static HttpCredentialStore& shared();

    // Off: memory only (tests, or a desktop without a secret service).
    void setSecretServiceEnabled(bool enabled) { secretService_ = enabled; }
    bool secretServiceEnabled() const { return secretService_; }

    // Replies on the main thread, possibly before returning (memory hit).
    // The secret service gets a few seconds; no answer counts as none.
    void lookup(const std::string& host, const std::string& realm, Reply reply);
    void store(const std::string& host, const std::string& realm, const HttpCredentials& credentials);
    void remove(const std::string& host, const std::string& realm);
    // Forgets the in-memory copies (tests).
    void clearMemory() { memory_.clear(); }

  private:
    static std::string key(const std::string& host, const std::string& realm) { return host + '\n' + realm; }
    std::map<std::string, HttpCredentials> memory_;
    bool secretService_ = true;
};

}  // namespace tdl
