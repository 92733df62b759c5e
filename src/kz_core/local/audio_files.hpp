// Audio files and their folders on disk as the library reads them: which names are audio, a file's codec and
// stamp, one level of a folder as readdir lists it, and where a folder's cover lies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

#include "tags/audio_metadata.hpp"

namespace kz::local {

/// A set of folder paths that answers whether it holds a path or one of its ancestors. Keeps insertion order.
class PathSet {
 public:
  PathSet() = default;
  explicit PathSet(const std::vector<std::string>& paths);
  void add(const std::string& path);
  bool covers(std::string_view path) const;
  bool empty() const { return paths_.empty(); }
  std::size_t size() const { return paths_.size(); }
  const std::vector<std::string>& paths() const { return order_; }

 private:
  std::unordered_set<std::string> paths_;
  std::vector<std::string> order_;
};

/// Whether a file name has one of the audio extensions (any letter case); ".mp3" alone has no extension.
bool isAudioFile(std::string_view path);

/// The codec name of an audio file from its extension, and for MP4 files from what the reader found.
std::string codecFor(std::string_view path, const ::tags::AudioMetadata* metadata);

/// A file's modification time as the library stores it: whole milliseconds since the epoch, from the time in
/// microseconds divided by 1000 towards minus infinity.
std::int64_t mtimeMsOf(std::int64_t seconds, std::int64_t nanoseconds);

/// The paths a folder's cover file may have, in the order they are tried: the names "cover", "folder", "front",
/// "album" and "artwork", each with ".jpg", ".jpeg", ".png" and ".webp" (names as written, lower case).
std::vector<std::string> coverFileCandidates(const std::string& folder);

/// The file name of a folder's extracted cover: the MD5 of the path's UTF-16 units (low byte of each) in hex.
std::string extractedCoverName(std::string_view folder, std::string_view mimetype);

/// What lstat says about a path: nothing, a folder, a regular file, or something else (a link ...).
enum class EntryKind { none, folder, file, other };
EntryKind entryKindOf(const std::string& path);

struct FolderEntry {
  std::string path;
  EntryKind kind = EntryKind::other;
  std::optional<struct stat> stat;  ///< an audio file's, when it was looked at through its folder
};

/// One level of a folder with what each entry is, as the listing tells it (no call per entry unless it cannot),
/// links not followed; none when the folder cannot be listed. `device`, when given, gets the folder's device.
std::optional<std::vector<FolderEntry>> listEntries(const std::string& folder, std::uint64_t* device = nullptr);

/// The device a folder lies on (links followed); none when it cannot be looked at.
std::optional<std::uint64_t> deviceOf(const std::string& path);

/// Looks at a folder's audio files by name through the folder's own descriptor, which spares the kernel the walk
/// down the whole path for each file. Entries it could not look at keep no stat.
void statAudioFiles(const std::string& folder, std::vector<FolderEntry>& entries);

}  // namespace kz::local
