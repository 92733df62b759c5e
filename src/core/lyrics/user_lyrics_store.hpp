// The lyrics the user added that are kept on this device (lyrics/user.json in the program's data folder), and the
// records of the .lrc files the program wrote beside audio files, so that it only ever deletes a .lrc file that is
// still the one it wrote.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/completer.hpp"
#include "base/error.hpp"
#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/task.hpp"

namespace core::lyrics {

/// How lyrics were added.
enum class UserLyricsFrom { file, pasted };

/// The name stored for a way of adding, and back (none for an unknown name).
std::string_view nameOf(UserLyricsFrom from);
std::optional<UserLyricsFrom> userLyricsFromName(std::string_view name);

/// Which track lyrics belong to: the source's id, the track's raw id (or empty) and its media key.
struct UserKey {
  std::string source;
  std::string raw;
  std::string mediaKey;

  /// The id lyrics are filed under: the compact JSON array of the three texts.
  std::string id() const;
};

struct StoredLyrics {
  UserLyricsFrom from = UserLyricsFrom::pasted;
  std::string text;
  friend bool operator==(const StoredLyrics&, const StoredLyrics&) = default;
};

/// A .lrc file the program wrote: its path and the fingerprint of the bytes written.
struct SidecarRecord {
  std::string path;
  std::string print;
  friend bool operator==(const SidecarRecord&, const SidecarRecord&) = default;
};

/// The fingerprint of bytes written: their length, ":" and their SHA-256 digest in lower-case hexadecimal.
std::string fingerprintOf(std::string_view bytes);

/// The store could not be read (`unreadable`) or saved.
class UserLyricsStoreException : public base::UserError {
 public:
  explicit UserLyricsStoreException(bool unreadable)
      : base::UserError(unreadable ? "The lyrics kept on this device cannot be read"
                                   : "The lyrics kept on this device cannot be saved"),
        unreadable_(unreadable) {}
  bool unreadable() const { return unreadable_; }

 private:
  bool unreadable_;
};

/// UI thread only; the file is read and written on workers. It is loaded on first use; a failed load is tried
/// again on the next. Saves never overlap, and changes made while a save waits to start share it.
class UserLyricsStore : public base::Object {
 public:
  /// Changes for `update`: a value of none removes the entry.
  using LyricsChanges = std::vector<std::pair<UserKey, std::optional<StoredLyrics>>>;
  using SidecarChanges = std::vector<std::pair<std::string, std::optional<SidecarRecord>>>;

  explicit UserLyricsStore(std::filesystem::path supportFolder) : support_(std::move(supportFolder)) {}

  /// The stored lyrics, or none (also when the store cannot be read).
  base::Task<std::optional<StoredLyrics>> read(UserKey key);
  /// Stores or replaces lyrics.
  base::Task<> write(UserKey key, std::string text, UserLyricsFrom from);
  /// Drops stored lyrics; says whether there were any.
  base::Task<bool> remove(UserKey key);
  /// The record of the .lrc file written for an audio file, or none (also when the store cannot be read).
  base::Task<std::optional<SidecarRecord>> sidecar(std::string audio);
  /// Clears the record of an audio file.
  base::Task<> setSidecar(std::string audio);
  /// The audio files whose record names this .lrc path, in store order; empty also when the store cannot be read.
  base::Task<std::vector<std::string>> audioFor(std::string path);
  /// Applies several changes and saves once. Changes are undone when the save fails.
  base::Task<> update(LyricsChanges lyrics, SidecarChanges sidecars = {});

  /// Ends once the store is loaded; fails with `UserLyricsStoreException` (unreadable) when it cannot be.
  base::Task<> loaded();

  /// Whether the last load failed.
  bool loadFailed() const { return loadFailed_; }
  /// How many times the file was written (for checking that queued saves are shared).
  int saves() const { return saves_; }

  struct Data {
    base::OrderedMap<std::string, StoredLyrics> lyrics;
    base::OrderedMap<std::string, SidecarRecord> sidecars;
  };

 private:
  std::filesystem::path file() const;
  base::Task<> load();
  base::Task<> saved();
  base::Task<> saveStep(base::Task<> previous, base::Completer<> done);

  std::filesystem::path support_;
  std::optional<Data> data_;
  std::optional<base::Task<>> loading_;
  bool loadFailed_ = false;
  base::Task<> chain_;
  std::optional<base::Completer<>> pending_;
  int saves_ = 0;
};

}  // namespace core::lyrics
