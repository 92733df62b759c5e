// A track row as it was stored, with what hangs on its id (its playlist places and its tag changes waiting to be
// written), taken before the row is deleted so that the row can be put back under the same id later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/sqlite.hpp"

namespace kz::local {

/// One stored value of a row, as SQLite gave it.
using CellValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

/// A place of the track in a playlist. The playlist is named by its id and its creation time together: SQLite
/// gives a deleted newest playlist's id to the next one made, which must not receive the track.
struct PlaylistPlace {
  std::int64_t playlist = 0;
  std::int64_t created = 0;
  std::int64_t position = 0;
};

struct TrackSnapshot {
  std::int64_t id = 0;
  std::int64_t libraryId = 0;
  std::string path;
  std::int64_t mtimeMs = 0;
  std::int64_t size = 0;
  std::vector<std::pair<std::string, CellValue>> row;  // every column of the track row, in order
  std::vector<PlaylistPlace> entries;
  std::optional<std::pair<std::string, std::optional<std::vector<std::uint8_t>>>> waiting;  // changes, cover
};

/// The row of that id with its playlist places and waiting tag changes; none when there is no such row.
std::optional<TrackSnapshot> snapshotTrack(base::Database& db, std::int64_t id);

/// Puts the row back under its own id, at `path` when one is given, with its playlist places in the playlists that
/// are still there and its waiting tag changes. Its stored time and size are zero, so that the next scan reads its
/// file again. False, with nothing written, when a row already holds that id or that path.
bool restoreTrack(base::Database& db, const TrackSnapshot& snapshot, std::optional<std::string> path = std::nullopt);

}  // namespace kz::local
