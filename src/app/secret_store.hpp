// The program's secrets (server tokens and passwords, account tokens, device ids, the remote-control token) by key.
// They live in the desktop's secret service; while that refuses, in the private file "secrets.json" (mode 0600
// from its first byte) for the rest of the run, and what the file holds moves into the secret service as soon as
// it works again. UI thread only; one store for the run, shared by every user of secrets.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/keychain.hpp"
#include "base/object.hpp"
#include "base/task.hpp"

namespace app {

/// A secret as read: its text, none when absent, or unavailable (a locked or refusing secret service cannot answer
/// now, so the secret may well exist). Without any secret service the private file is the whole truth: a secret it
/// lacks is absent.
struct SecretLookup {
  std::optional<std::string> value;
  bool unavailable = false;
};

class SecretStore : public base::Object {
 public:
  /// The file in the application-support folder.
  static std::filesystem::path defaultFallbackFile();

  explicit SecretStore(std::shared_ptr<Keychain> keychain = systemKeychain(),
                       std::filesystem::path fallbackFile = defaultFallbackFile());

  /// The secret's text, or none (absent or unavailable alike).
  base::Task<std::optional<std::string>> read(std::string key);
  /// The secret, telling an unavailable secret service from an absent secret: callers that would act on an
  /// absence (make a new id, delete what they think is gone) must wait when it is unavailable.
  base::Task<SecretLookup> lookup(std::string key);
  /// Writes the value, or deletes the secret when it is none.
  base::Task<> set(std::string key, std::optional<std::string> value);
  base::Task<> remove(std::string key) { return set(std::move(key), std::nullopt); }

  /// Whether the secret service has refused during this run (secrets then go to the file).
  bool refused() const { return refused_; }
  /// Whether the session turned out to have no secret service at all (the file then holds every secret).
  bool serviceMissing() const { return missing_; }

 private:
  using FallbackMap = std::map<std::string, std::optional<std::string>>;
  const FallbackMap& fallback();
  void noteRefusal(const std::exception& error);
  void save();
  static base::Task<> writeFile(base::Task<> before, std::filesystem::path file, std::string text);

  std::shared_ptr<Keychain> keychain_;
  std::filesystem::path file_;
  bool refused_ = false;
  bool missing_ = false;
  std::optional<FallbackMap> map_;
  /// The last queued file write; each write waits for the one before, so the file ends as the last snapshot.
  base::Task<> writes_;
};

}  // namespace app
