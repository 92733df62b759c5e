// The preferences store: typed values (flag, integer, real number, text, list of texts) under text keys, read from
// memory and written key by key to an SQLite file by a worker thread of its own, so that the UI thread never waits
// for the disk and two running copies of the program never erase each other's keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"

namespace base {

class Worker;

/// One stored value; the alternative is its kind.
using PrefValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

/// Values by key, in byte order of the keys.
using PrefValues = std::map<std::string, PrefValue, std::less<>>;

/// Made with `open` (or `inMemory`), used and destroyed on the UI thread.
///
/// Reads answer from memory at once. Each change updates memory, tells the listeners and is written in the
/// background; the returned task ends when it is on the disk (it fails when the write fails). A caller that does not
/// wait may drop it: the write goes on, and a failure is logged. A failed write loses nothing: its changes stay in
/// memory and wait for the next write (or the end of the store), which takes them along. Changes made by another
/// running copy are seen at the next start, except those of keys read again by `update`. An unreadable file is moved
/// aside (".bad") and the store starts empty; when no file can be opened at all, the store starts empty and each write
/// tries to open it again.
class Preferences : public Object {
 public:
  /// The file under the configuration folder that `open()` uses by default.
  static std::filesystem::path defaultPath();

  /// Opens the store at `path`, reading every value in the worker.
  static Task<std::shared_ptr<Preferences>> open(std::filesystem::path path);
  static Task<std::shared_ptr<Preferences>> open() { return open(defaultPath()); }

  /// A store that keeps its values in memory only, for tests and as a fallback.
  static std::shared_ptr<Preferences> inMemory();

  /// Writes what is still pending before the worker ends.
  ~Preferences() override;

  /// A value of the key's kind, or nothing when the key is absent or holds another kind.
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<double> getReal(std::string_view key) const;
  std::optional<std::string> getText(std::string_view key) const;
  std::optional<std::vector<std::string>> getTextList(std::string_view key) const;

  /// The value of a key whatever its kind, or nullptr.
  const PrefValue* get(std::string_view key) const;
  bool contains(std::string_view key) const;

  /// Every key, in byte order.
  std::vector<std::string> keys() const;

  /// Sets a key, replacing a value of any kind. Texts that are not UTF-8 are stored with U+FFFD in place of the bad
  /// bytes (and read back so).
  Task<> set(std::string key, PrefValue value);
  Task<> setBool(std::string key, bool value) { return set(std::move(key), value); }
  Task<> setInt(std::string key, std::int64_t value) { return set(std::move(key), value); }
  Task<> setReal(std::string key, double value) { return set(std::move(key), value); }
  Task<> setText(std::string key, std::string value) { return set(std::move(key), std::move(value)); }
  Task<> setTextList(std::string key, std::vector<std::string> value) { return set(std::move(key), std::move(value)); }

  /// Removes a key (nothing happens when it is absent, but the task still ends after what came before).
  Task<> remove(std::string key);

  /// Ends when every change made so far is on the disk.
  Task<> flush();

  /// Changes keys that another running copy may change too: reads them as the file holds them now, lets `change`
  /// turn them into the values to keep (a key it takes out is removed) and writes those, all in one transaction
  /// that holds the file's write lock, so that neither copy loses the other's change. The changes made before are
  /// written first. `change` runs on the store's worker thread and must hold only values of its own. Memory then
  /// holds the keys as the file does, and listeners hear of each key that changed. While the file cannot be used,
  /// `change` is applied to the values in memory, which are written as `set` writes them.
  Task<> update(std::vector<std::string> keys, std::function<void(PrefValues&)> change);

  /// Calls `fn` with the key after each change made through this store.
  Subscription listen(std::function<void(const std::string& key)> fn) { return changed_.listen(std::move(fn)); }

  /// The file, and whether values reach it (false when only memory holds them, until a write opens the file).
  const std::filesystem::path& path() const { return path_; }
  bool persistent() const { return persistent_; }

  /// Whether the last write failed: its changes are kept in memory and wait for the next one.
  bool failing() const { return failure_.has_value(); }
  /// Calls `fn` when writes begin to fail: at the first failure since opening or since a write that succeeded.
  Subscription listenFailures(std::function<void()> fn) { return failed_.listen(std::move(fn)); }
  /// The error of the failed writes, answered once for each run of failures, to the first caller after it began:
  /// whoever tells the user asks, so that the user hears of it once however many writes fail.
  std::optional<std::string> takeWriteFailure();

  struct Store;  // the worker's side: the database and the changes waiting for it

  /// Made through `open` or `inMemory`.
  Preferences(std::filesystem::path path, std::shared_ptr<Store> store);

 private:
  struct WriteFailure {
    std::string error;
    bool taken = false;
  };

  Task<> write(std::string key, std::optional<PrefValue> value);
  /// Puts the keys' values (those missing from `values` are absent) into memory, telling listeners of changes.
  void take(const std::vector<std::string>& keys, const PrefValues& values);
  /// Waits for a write: logs its failure and keeps the store's failure state (a store that has gone is left alone).
  static Task<> follow(Task<> batch, std::weak_ptr<Preferences> weak, std::filesystem::path path);
  void writeFailed(std::string error);

  std::filesystem::path path_;
  PrefValues values_;
  bool persistent_ = false;
  std::shared_ptr<Store> store_;
  std::unique_ptr<Worker> worker_;
  std::optional<Task<>> batch_;  // the write that changes join until the worker takes them
  Signal<std::string> changed_;
  std::optional<WriteFailure> failure_;  // since the last failed write, until one succeeds
  Signal<> failed_;
};

}  // namespace base
