// The program's secrets (server tokens and passwords, account tokens, device ids, the remote-control token) by key.
// They live in the desktop's secret service; while that refuses, in the private file "secrets.json" (mode 0600
// from its first byte), and what the file holds moves into the secret service as soon as it works again: a refusing
// service is asked again at the next use of a secret, at most once a minute. A secret service that holds its answer
// (a keyring that must first be made or unlocked keeps it while its password prompt is open) holds up nobody: after
// a short wait the store answers from memory and hands the service what was written once it answers, or the file
// if it refuses. Another running copy of the program may use the same file: each change is made to the file as it
// is at that moment, under a lock beside it ("secrets.json.lock"), and each read reads it again. UI thread only; one
// store for the run, shared by every user of secrets.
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
/// How long after a refusal the secret service is asked again.
inline constexpr base::Duration kKeychainRetry = std::chrono::minutes(1);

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
                       base::Duration patience = kKeychainPatience, base::Duration retry = kKeychainRetry);

  /// The secret's text, or none (absent or unavailable alike).
  base::Task<std::optional<std::string>> read(std::string key);
  /// The secret, telling an unavailable secret service from an absent secret: callers that would act on an
  /// absence (make a new id, delete what they think is gone) must wait when it is unavailable.
  base::Task<SecretLookup> lookup(std::string key);
  /// Writes the value, or deletes the secret when it is none. Ends at the latest after the patience; the secret
  /// service may take it later.
  base::Task<> set(std::string key, std::optional<std::string> value);
  base::Task<> remove(std::string key) { return set(std::move(key), std::nullopt); }

  /// Whether the secret service refused when last asked (secrets then go to the file until it is asked again).
  bool refused() const { return refused_; }
  /// Whether the session turned out to have no secret service at all (the file then holds every secret).
  bool serviceMissing() const { return missing_; }
  /// Whether a write is waiting for the secret service to answer.
  bool waitingForService() const { return stalled_; }

 private:
  using FallbackMap = std::map<std::string, std::optional<std::string>>;
  /// One change of the file: the key's value, none for a secret deleted while the service refuses, or the member
  /// taken out (`erase`).
  struct FileChange {
    std::string key;
    std::optional<std::string> value;
    bool erase = false;
  };
  void noteRefusal(const std::exception& error);
  /// After a refusal, lets the next use of a secret ask the service again once the retry time has passed.
  void retryWhenDue();
  /// The service answered: after a refusal, what the file holds moves into it.
  void answered();
  /// The service answered after refusing: what the file holds moves into it, one secret after another.
  base::Task<> moveFileIntoService();
  base::Task<> keychainSet(std::string key, std::optional<std::string> value);
  /// The secret service has the value: the file's copy goes.
  base::Task<> taken(std::string key);
  base::Task<> keepInFile(std::string key, std::optional<std::string> value);
  base::Task<> waitForService(base::Task<> call, std::string key, std::optional<std::string> value);
  /// Reads the file again, or changes it, behind the file work queued before; `map_` then holds the file.
  base::Task<> fileStep(std::optional<FileChange> change);
  base::Task<> fileStepAfter(base::Task<> before, std::optional<FileChange> change);

  std::shared_ptr<Keychain> keychain_;
  std::filesystem::path file_;
  bool refused_ = false;
  bool missing_ = false;
  /// The first refusal of the run has been logged.
  bool toldRefusal_ = false;
  /// When the service last refused.
  base::TimePoint refusedAt_{};
  /// The service is asked again after a refusal; when it answers, the file's secrets move into it.
  bool retrying_ = false;
  bool movingBack_ = false;
  /// The file as last read or written.
  FallbackMap map_;
  /// Changes the file could not take, kept in memory for the run and laid over what it holds.
  std::map<std::string, FileChange> unsaved_;
  base::Duration patience_;
  base::Duration retry_;
  /// A write has outlasted the patience: later ones wait in `late_` until it is answered.
  bool stalled_ = false;
  /// What was written while the secret service had not answered, read from here until it has.
  FallbackMap late_;
  /// The last queued file step; each waits for the one before, so the steps reach the file in call order.
  base::Task<> fileSteps_;
};

}  // namespace app
