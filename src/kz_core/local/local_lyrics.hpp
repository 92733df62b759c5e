// Lyrics of local audio files: a sidecar ".lrc" file beside the file (found among differently cased names) or the
// lyrics in its tags, the choice between them, and reads in a background worker that callers asking for the same
// file at the same time share.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "kz_core/lyrics.hpp"

namespace kz::local {

/// The audio file whose lyrics were asked for does not exist.
class TrackGone : public base::UserError {
 public:
  explicit TrackGone(std::string path) : base::UserError("The track is gone"), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The best sidecar name for an audio file among the names in its folder: "<stem>.lrc", then "<stem>.LRC", then
/// other casings of the extension, then names whose stem differs from the audio file's in case; none when no name
/// fits.
std::optional<std::string> sidecarNameAmong(std::string_view audioName, const std::vector<std::string>& names);

/// The sidecar lyrics file beside an audio file, or none. Blocking file I/O.
std::optional<std::string> sidecarFile(const std::string& audioPath);

/// Whether the lyrics in the file's tags parse as synced lyrics. Blocking file I/O.
bool embeddedLyricsAreSynced(const std::string& audioPath);

/// The file's lyrics, preferring synced sidecar, synced embedded, unsynced sidecar, unsynced embedded; throws
/// `TrackGone` when there is no file. Blocking file I/O.
std::optional<Lyrics> readLyrics(const std::string& audioPath);

/// `readLyrics` in a one-shot background worker.
base::Task<std::optional<Lyrics>> defaultLyricsReader(std::string audioPath);

/// The reads in flight, keyed by (path, revision), so that callers asking at the same time share one read. One
/// instance serves the whole program (the local-folders and opened-files sources share it). UI thread only.
class LyricsReads : public base::Object {
 public:
  using Reader = std::function<base::Task<std::optional<Lyrics>>(std::string)>;

  explicit LyricsReads(Reader reader = defaultLyricsReader) : reader_(std::move(reader)) {}

  /// The lyrics of the file, joining a read of the same path and revision that is still running.
  base::Task<std::optional<Lyrics>> read(std::string audioPath, std::int64_t revision = 0);

  /// Stops sharing the running reads of every path equal to this one once extension and letter case are ignored
  /// (the audio file or its sidecar); those reads go on, but later callers start fresh ones.
  void forget(std::string_view path);

  std::size_t inFlight() const { return reading_.size(); }

 private:
  struct Entry {
    std::uint64_t serial;
    base::Task<std::optional<Lyrics>> task;
  };
  base::Task<> settle(std::pair<std::string, std::int64_t> key, std::uint64_t serial,
                      base::Task<std::optional<Lyrics>> task);

  Reader reader_;
  std::map<std::pair<std::string, std::int64_t>, Entry> reading_;
  std::uint64_t serial_ = 0;
};

}  // namespace kz::local
