// What the file-tag store keeps of one server track's file, and of one source's reading runs; and the two classes of
// failure texts by which a read's failure is judged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_tags/file_values.hpp"

namespace core {

/// One stored row of a source's file tags: the signature the file had when read, when it was read, the track's
/// album then, and the values read or the failure of the read.
struct FileTagRow {
  std::string trackId;  ///< the source's own id
  std::string signature;
  std::int64_t readAtMs = 0;  ///< ms since the epoch
  std::optional<std::string> albumId;
  std::optional<FileValues> values;
  std::optional<std::string> failure;

  friend bool operator==(const FileTagRow&, const FileTagRow&) = default;
};

/// A source's reading record: whether its last reading finished, and until when reading it is held back.
struct FileTagMeta {
  bool complete = false;
  std::optional<std::int64_t> retryAtMs;

  friend bool operator==(const FileTagMeta&, const FileTagMeta&) = default;
};

/// The server had trouble, not the file: "Timed out", "HTTP 401", "HTTP 403", "HTTP 429", "HTTP 5xx", "Network: ...".
bool isServerTrouble(std::string_view failure);
/// The file itself cannot be read within the budget: "Unreadable: ...", "Needs more than ...", a read past its end.
bool isFileFault(std::string_view failure);

}  // namespace core
