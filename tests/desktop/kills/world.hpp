// The little world the kill runs work in: a music folder of three kinds of files (files whose tags are edited,
// files that are deleted and come back, files nothing touches), what each file holds when whole, and the journal in
// which the worker writes what it begins and what the library confirmed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kills {

/// Appended to the value of the setting as big as a saved queue; the journal notes the value without it.
inline const std::string kQueuePadding(20000, 'q');

/// The album of the edited files as they are made; the other files are on an album of their own.
inline const std::string kEditedAlbum = "Kill runs";

/// What a file of the world is for.
enum class Pool { edited, deleted, untouched };

/// One audio file as it was made: its decoded sound's MD5 (the same whatever its tags), its bytes' SHA-256 and the
/// title it was made with.
struct MadeFile {
  Pool pool = Pool::untouched;
  std::string name;  ///< the path below the music folder
  std::string soundMd5;
  std::string bytesSha;
  std::string title;
};

/// The world's folders, all below one folder that the run owns.
struct World {
  std::filesystem::path root;
  std::filesystem::path music() const { return root / "Music"; }
  /// Copies of the files that are deleted, brought back into the music folder when none is left there.
  std::filesystem::path spare() const { return root / "spare"; }
  std::filesystem::path manifest() const { return root / "manifest.tsv"; }
  std::filesystem::path journal() const { return root / "journal.tsv"; }
  /// The pictures the album's cover is set to.
  std::vector<std::filesystem::path> covers() const { return {root / "cover-red.jpg", root / "cover-blue.png"}; }
};

/// Makes the files with ffmpeg and writes the manifest. Throws when a file cannot be made.
void makeWorld(const World& world);
std::vector<MadeFile> readManifest(const World& world);

/// What ffmpeg made of a whole decode of a file: the MD5 of the sound, or none and what went wrong (its exit
/// status and the errors it wrote).
struct Decoded {
  std::optional<std::string> md5;
  std::string problem;
};
Decoded decode(const std::filesystem::path& file);
/// The MD5 of the file's decoded sound, or none when ffmpeg reports any error while decoding all of it. A failure is
/// tried once more, and reported with both problems, since ffmpeg itself can fail on a loaded machine (a file that
/// nothing writes decodes the same each time).
std::optional<std::string> soundMd5(const std::filesystem::path& file, std::string* problem = nullptr);
std::string bytesSha(const std::filesystem::path& file);
/// The lyrics file beside an audio file of the music folder.
std::filesystem::path lyricsFileOf(const World& world, const std::string& name);
/// The SHA-256 of the file's first attached picture as ffmpeg takes it out, or `kNoCover`.
std::string coverSha(const std::filesystem::path& file);
/// The title and album tags as ffprobe reads them, by their names in lower case; a missing tag has no entry.
std::map<std::string, std::string> tagsOf(const std::filesystem::path& file);

/// The values the journal notes for a playlist or preset deleted and a play sent, and for a play waiting.
inline const std::string kGone = "gone";
inline const std::string kQueued = "queued";
/// The value of a file's cover when it has none.
inline const std::string kNoCover = "none";
/// The value of a smart playlist that is there without its rules.
inline const std::string kPlain = "plain";
/// The value of a deleted file put back by the undo.
inline const std::string kRestored = "restored";

/// One line of the journal: "begin" before a change is asked for, "done" once the library said it was done.
struct Entry {
  bool done = false;
  /// What is changed: "title:NAME", "album:NAME", "rating:NAME", "setting:KEY", "playlist:TITLE", "delete:NAME",
  /// "scan", "preset:NAME", "correction:NAME", "export" (the bands of the exported file), "scrobble:BODY",
  /// "smart:TITLE" (the rules of a smart playlist), "playlist-cover:TITLE" (the picture's checksum),
  /// "cover:NAME" (the picture's checksum), "lyrics:NAME" (the text's checksum); and
  /// "bytes:NAME", the checksum a confirmed tag write left; and the smaller writers' keys (small_writers.cpp).
  std::string key;
  std::string value;
};

/// Appends one line and returns once the system has it (a killed process cannot lose it).
void note(const World& world, const Entry& entry);
/// Every whole line; a last line cut short by a kill is left out.
std::vector<Entry> readJournal(const World& world);

/// For each key, the values it may now hold: the last confirmed one (none when nothing was confirmed) and those
/// begun after it, since a change that was under way when the process died may or may not have been kept.
struct Allowed {
  std::optional<std::string> confirmed;
  std::vector<std::string> begun;
  /// `initial` stands for the confirmed value while nothing was confirmed.
  bool allows(const std::optional<std::string>& value, const std::optional<std::string>& initial) const;
};
std::map<std::string, Allowed> allowedValues(const std::vector<Entry>& journal);

}  // namespace kills
