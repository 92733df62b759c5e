// Copies of synced lyrics as SubRip (.srt) subtitle files: kept by the track's own server when it stores them, else
// beside the track's audio file when that file is on this computer, else in the program's own folder. A file already
// there is never replaced, and a reader never sees a half-written one.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/track.hpp"

namespace core::lyrics {

/// The most bytes a name in the program's own folder keeps before ".srt": a name of 255 bytes, less ".srt" and
/// some room for the temporary it is written through (whose name is cut where it would be longer).
inline constexpr std::size_t kSrtNameBytes = 238;

/// The SRT text of synced lyrics: one cue per start time, ending at the next start, or 4 s after its own start when
/// there is none or the next lies more than 8 s away (or at the track's end when that comes sooner). None for plain,
/// instrumental or stamp-less lyrics. `duration` is the track's length, or none when unknown.
std::optional<std::string> toSrt(const kz::Lyrics& lyrics, std::optional<std::chrono::milliseconds> duration);

/// Keeps .srt copies of lyrics. UI thread only; the file work runs in background workers.
class SrtLyricsFiles : public base::Object {
 public:
  /// `supportFolder` is the program's own data folder; copies without a place beside the audio go to its
  /// "lyrics/srt" folder.
  explicit SrtLyricsFiles(std::filesystem::path supportFolder) : support_(std::move(supportFolder)) {}

  /// Writes the lyrics as an .srt file and gives its path (also when one was there already), or none when the
  /// lyrics make no SRT or nothing could be written. `owner` is the source that owns the track, or null: a source
  /// that stores .srt files itself is sent the text once per track for the run, and the name it gives is the
  /// answer. Never fails.
  base::Task<std::optional<std::string>> save(kz::Track track, kz::Lyrics lyrics,
                                              std::shared_ptr<kz::MusicBackend> owner = nullptr);

  /// The file name in the program's own folder: "artist - album - title" made safe for a file name, at most 150
  /// UTF-16 units and `kSrtNameBytes` bytes, cut between characters, with ".srt" appended.
  static std::string nameOf(const kz::Track& track);

  /// The track's audio file on this computer: a local-folder track's file, or the file a server reports when it is
  /// an absolute path to a regular file with an audio extension; none otherwise. Blocking file I/O.
  static std::optional<std::string> audioOf(const kz::Track& track);

  /// The paths being written now.
  std::size_t inFlight() const { return inFlight_.size(); }

 private:
  base::Task<bool> write(std::string path, std::string text);
  base::Task<std::optional<std::string>> send(std::shared_ptr<kz::MusicBackend> owner, kz::Track track,
                                              std::string text);

  std::filesystem::path support_;
  /// Paths being written, and "source:" and the track id of each send under way.
  std::set<std::string> inFlight_;
  /// The name each source gave, by track id.
  std::map<std::string, std::string> sent_;
};

}  // namespace core::lyrics
