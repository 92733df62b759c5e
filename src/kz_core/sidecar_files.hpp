// The files beside audio files that lyrics are kept in: the operations the lyrics service needs of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/bytes.hpp"

namespace kz {

/// Side files of audio files, by path. All operations are asynchronous; an implementation over the disk runs file
/// work off the UI thread and keeps two writes of one path from overlapping.
class SidecarFiles {
 public:
  virtual ~SidecarFiles() = default;
  /// Replaces the file at `path` with the bytes; completes when the new file is in place.
  virtual base::Task<> write(std::string path, Bytes bytes) = 0;
  /// Deletes the file at `path`; fails when it cannot (also when there is none).
  virtual base::Task<> remove(std::string path) = 0;
  /// The sidecar lyrics file of an audio file, or none.
  virtual base::Task<std::optional<std::string>> find(std::string audioPath) = 0;
  /// The other audio files in the folder with the same name (without extension, ignoring case).
  virtual base::Task<std::vector<std::string>> siblings(std::string audioPath) = 0;
  /// Whether the lyrics embedded in the audio file are synced.
  virtual base::Task<bool> syncedTags(std::string audioPath) = 0;
  /// A text that changes when the file changes; none when there is no file.
  virtual base::Task<std::optional<std::string>> fingerprint(std::string path) = 0;
};

}  // namespace kz
