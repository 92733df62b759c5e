// The program's secrets (server tokens and passwords, account tokens, device ids, the remote-control token) by key.
// They live in the desktop's secret service; while that refuses, in the private file "secrets.json" (mode 0600
// from its first byte) for the rest of the run, and what the file holds moves into the secret service as soon as
// it works again. A secret service that holds its answer (a keyring that must first be made or unlocked keeps it
// while its password prompt is open) holds up nobody: after a short wait the store answers from memory and hands
// the service what was written once it answers, or the file if it refuses. UI thread only; one store for the run,
// shared by every user of secrets.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/keychain.hpp"
#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"

namespace app {

/// A secret as read: its text, none when absent, or unavailable (a locked or refusing secret service cannot answer
/// now, so the secret may well exist). Without any secret service the private file is the whole truth: a secret it
/// lacks is absent.
/// How long a write to the secret service is waited for before the store goes on without its answer.
inline constexpr base::Duration kKeychainPatience = std::chrono::seconds(3);

struct SecretLookup {
  std::optional<std::string> value;
  bool unavailable = false;
};

class SecretStore : public base::Object {
 public:
  /// The file in the application-support folder.
  static std::filesystem::path defaultFallbackFile();

  explicit SecretStore(std::shared_ptr<Keychain> keychain = systemKeychain(),
                       std::filesystem::path fallbackFile = defaultFallbackFile(),
                       base::Duration patience = kKeychainPatience);

  /// The secret's text, or none (absent or unavailable alike).
  base::Task<std::optional<std::string>> read(std::string key);
  /// The secret, telling an unavailable secret service from an absent secret: callers that would act on an
  /// absence (make a new id, delete what they think is gone) must wait when it is unavailable.
  base::Task<SecretLookup> lookup(std::string key);
  /// Writes the value, or deletes the secret when it is none. Ends at the latest after the patience; the secret
  /// service may take it later.
  base::Task<> set(std::string key, std::optional<std::string> value);
  base::Task<> remove(std::string key) { return set(std::move(key), std::nullopt); }

  /// Whether the secret service has refused during this run (secrets then go to the file).
  bool refused() const { return refused_; }
  /// Whether the session turned out to have no secret service at all (the file then holds every secret).
  bool serviceMissing() const { return missing_; }
  /// Whether a write is waiting for the secret service to answer.
  bool waitingForService() const { return stalled_; }

 private:
  using FallbackMap = std::map<std::string, std::optional<std::string>>;
  const FallbackMap& fallback();
  void noteRefusal(const std::exception& error);
  base::Task<> keychainSet(std::string key, std::optional<std::string> value);
  /// The secret service has the value: the file's copy goes.
  void taken(const std::string& key);
  void keepInFile(const std::string& key, const std::optional<std::string>& value);
  base::Task<> waitForService(base::Task<> call, std::string key, std::optional<std::string> value);
  void save();
  static base::Task<> writeFile(base::Task<> before, std::filesystem::path file, std::string text);

  std::shared_ptr<Keychain> keychain_;
  std::filesystem::path file_;
  bool refused_ = false;
  bool missing_ = false;
  std::optional<FallbackMap> map_;
  base::Duration patience_;
  /// A write has outlasted the patience: later ones wait in `late_` until it is answered.
  bool stalled_ = false;
  /// What was written while the secret service had not answered, read from here until it has.
  FallbackMap late_;
  /// The last queued file write; each write waits for the one before, so the file ends as the last snapshot.
  base::Task<> writes_;
};

}  // namespace app
