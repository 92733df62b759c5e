// The file behind the preferences store: one SQLite table, prefs(key TEXT PRIMARY KEY, kind, value), read whole at
// start and then changed key by key. Used by the store's worker thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/preferences.hpp"
#include "base/sqlite.hpp"

namespace base {

/// One change for the file; no value removes the key.
struct PrefChange {
  std::string key;
  std::optional<PrefValue> value;
};

class PreferencesFile {
 public:
  /// An empty path keeps nothing on disk.
  explicit PreferencesFile(std::filesystem::path path) : path_(std::move(path)) {}

  /// Opens the file and reads every value. A damaged file is moved aside (".bad") and a fresh one started; when no
  /// file can be used at all, nothing is read (`persistent` is false) and each later write tries to open it again.
  /// Rows that do not read as their kind are skipped. Every such event is logged.
  PrefValues load();

  bool persistent() const { return db_.has_value(); }

  /// Writes the changes in order in one transaction. Each touches only its own key, so keys that another copy of
  /// the program wrote stay as they are. Throws when the file cannot be opened or the write fails (then nothing is
  /// written).
  void write(const std::vector<PrefChange>& changes);

  /// Reads the keys as the file holds them now, lets `change` turn them into the values to keep (a key it takes
  /// out is removed) and writes what differs, in one transaction that holds the file's write lock against other
  /// copies of the program. Gives the keys' values afterwards. Throws as `write` does (then nothing is written).
  PrefValues update(const std::vector<std::string>& keys, const std::function<void(PrefValues&)>& change);

 private:
  /// Opens (or creates) the file and its table; throws when it cannot.
  void openFile();
  PrefValues readAll();
  void writeChanges(const std::vector<PrefChange>& changes);
  /// The changes' statements, inside the caller's transaction.
  void applyChanges(const std::vector<PrefChange>& changes);
  PrefValues inMemoryAfter(const std::exception& error);

  std::filesystem::path path_;
  std::optional<Database> db_;
};

}  // namespace base
