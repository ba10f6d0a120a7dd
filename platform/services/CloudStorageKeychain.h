#pragma once
// The secret store of the cloud-storage link: one secret per application key,
// kept in the desktop's secret service (libsecret) when one answers within a
// few seconds, and in memory for the life of the process in any case (the
// fallback when no secret service answers). Secrets are never logged and never
// reach the preferences file. Main thread.
#include <map>
#include <optional>
#include <string>

namespace tdl {

class CloudStorageKeychain {
  public:
    static CloudStorageKeychain& shared();

    // Off: memory only (tests, or a desktop without a secret service).
    void setSecretServiceEnabled(bool enabled) { secretService_ = enabled; }
    bool secretServiceEnabled() const { return secretService_; }

    // The secret kept for this application key. The first question may wait
    // (a bounded time) for the secret service; the answer is remembered.
    std::optional<std::string> secret(const std::string& appKey);
    // Keeps the secret in memory, then in the secret service (bounded wait).
    // False when only the memory copy could be kept.
    bool setSecret(const std::string& appKey, const std::string& secret);
    void removeSecret(const std::string& appKey);
    // Forgets the in-memory copies (tests).
    void clearMemory() { memory_.clear(); }

  private:
    // nullopt: known to be absent.
    std::map<std::string, std::optional<std::string>> memory_;
    bool secretService_ = true;
};

}  // namespace tdl
