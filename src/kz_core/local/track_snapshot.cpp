/*
 * Copies a track row out of the database and puts it back later. snapshotTrack reads the row
 * column by column into name and value pairs, then adds the waiting tag changes and playlist
 * places found under the same id. restoreTrack builds its INSERT from those pairs, so the column
 * list is written nowhere in this code.
 */
#include "kz_core/local/track_snapshot.hpp"

#include <type_traits>

namespace kz::local {
namespace {

// The type of this one cell picks the variant's member, so restoreTrack can bind the value back
// with the type it had. NULL leaves the switch and becomes nullptr.
CellValue cellOf(base::Statement& s, int column) {
  switch (s.columnType(column)) {
    case base::ColumnType::integer:
      return s.columnInt(column);
    case base::ColumnType::real:
      return s.columnReal(column);
    case base::ColumnType::text:
      return s.columnText(column);
    case base::ColumnType::blob:
      return s.columnBlob(column);
    case base::ColumnType::null:
      break;
  }
  return nullptr;
}

// Gives 0 for a value that is not held as an integer; a real such as 3.5 is not converted.
std::int64_t intOf(const CellValue& value) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number ? *number : 0;
}

}  // namespace

std::optional<TrackSnapshot> snapshotTrack(base::Database& db, std::int64_t id) {
  TrackSnapshot out;
  auto s = db.prepare("SELECT * FROM tracks WHERE id = ?");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  out.id = id;
  for (int c = 0; c < s.columnCount(); ++c) {
    auto name = s.columnName(c);
    auto value = cellOf(s, c);
    if (name == "path" && std::holds_alternative<std::string>(value)) out.path = std::get<std::string>(value);
    if (name == "library_id") out.libraryId = intOf(value);
    if (name == "mtime") out.mtimeMs = intOf(value);
    if (name == "size") out.size = intOf(value);
    // Must stay last in the loop: it moves from name and value, which the tests above read.
    out.row.emplace_back(std::move(name), std::move(value));
  }
  auto w = db.prepare("SELECT changes, cover FROM waiting_tags WHERE track_id = ?");
  w.bind(1, id);
  // The outer optional says that a waiting row exists, the inner one that its cover is not NULL.
  if (w.step()) out.waiting.emplace(w.columnText(0), w.isNull(1) ? std::nullopt : std::optional(w.columnBlob(1)));
  // The join supplies the creation time that restoreTrack matches on, and leaves out places whose
  // playlist is gone.
  auto entries = db.prepare(
      "SELECT i.playlist_id, p.created, i.position FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id "
      "WHERE i.track_id = ?");
  entries.bind(1, id);
  while (entries.step()) out.entries.push_back({entries.columnInt(0), entries.columnInt(1), entries.columnInt(2)});
  return out;
}

bool restoreTrack(base::Database& db, const TrackSnapshot& snapshot, std::optional<std::string> path) {
  const std::string& at = path ? *path : snapshot.path;
  auto there = db.prepare("SELECT 1 FROM tracks WHERE id = ? OR path = ?");
  there.bindAll(snapshot.id, at);
  // Tested before the first write, so that false means an untouched database.
  if (there.step()) return false;
  std::string names;
  std::string places;
  for (const auto& [name, value] : snapshot.row) {
    names += names.empty() ? name : ", " + name;
    places += places.empty() ? "?" : ", ?";
  }
  auto insert = db.prepare("INSERT INTO tracks (" + names + ") VALUES (" + places + ")");
  int index = 0;
  for (const auto& [name, value] : snapshot.row) {
    // Raised before the branches that continue, so that it stays the column's place in the list;
    // SQLite counts parameters from 1.
    ++index;
    if (name == "mtime" || name == "size") {
      insert.bind(index, std::int64_t{0});
      continue;
    }
    if (name == "path") {
      insert.bind(index, at);
      continue;
    }
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>)
            insert.bindBlob(index, v);
          else
            insert.bind(index, v);
        },
        value);
  }
  insert.run();
  // The SELECT yields no row unless a playlist has both this id and this creation time, and the
  // place is then dropped without an error.
  for (const auto& place : snapshot.entries)
    db.run(
        "INSERT INTO playlist_items (playlist_id, track_id, position) SELECT id, ?, ? FROM playlists "
        "WHERE id = ? AND created = ?",
        snapshot.id, place.position, place.playlist, place.created);
  if (snapshot.waiting) {
    auto waiting = db.prepare("INSERT INTO waiting_tags (track_id, changes, cover) VALUES (?, ?, ?)");
    waiting.bind(1, snapshot.id).bind(2, snapshot.waiting->first);
    if (snapshot.waiting->second)
      waiting.bindBlob(3, *snapshot.waiting->second);
    else
      waiting.bind(3, nullptr);
    waiting.run();
  }
  return true;
}

}  // namespace kz::local
