// Keeping what the user gave an album or an artist when an edit renames it: the rebuild makes a new row under the
// new name and drops the old one, so the old row's rating, summary and pictures go to the new row where it has none.
#include <map>

#include "backends/local/local_backend.hpp"

namespace backends::local {

namespace {

// Rows are known by their keys: a rebuild may give a new row the id an old one had.
struct Place {
  std::optional<std::int64_t> album;
  std::optional<std::int64_t> artist;
  std::optional<std::string> albumKey;
  std::optional<std::string> artistKey;
  std::int64_t library = 0;
};

struct Given {
  std::optional<double> rating;
  std::optional<std::string> summary;
  std::optional<std::string> art;
  std::optional<std::string> background;
};

std::optional<std::int64_t> intAt(base::Statement& s, int column) {
  if (s.isNull(column)) return std::nullopt;
  return s.columnInt(column);
}

std::map<std::int64_t, Place> placesOf(base::Database& db, const std::vector<std::int64_t>& tracks) {
  std::map<std::int64_t, Place> out;
  auto s = db.prepare(
      "SELECT b.id, b.artist_id, b.key, r.key, t.library_id FROM tracks t LEFT JOIN albums b ON b.id = t.album_id "
      "LEFT JOIN artists r ON r.id = b.artist_id WHERE t.id = ?");
  for (auto track : tracks) {
    s.reset();
    s.bind(1, track);
    if (s.step())
      out[track] = {intAt(s, 0), intAt(s, 1), s.columnOptionalText(2), s.columnOptionalText(3), s.columnInt(4)};
  }
  return out;
}

std::optional<Given> givenOf(base::Database& db, const std::string& table, std::int64_t row) {
  const bool artist = table == "artists";
  auto s = db.prepare("SELECT rating, summary, art_path" + std::string(artist ? ", background_path" : "") + " FROM " +
                      table + " WHERE id = ?");
  s.bind(1, row);
  if (!s.step()) return std::nullopt;
  Given out;
  if (!s.isNull(0)) out.rating = s.columnReal(0);
  out.summary = s.columnOptionalText(1);
  out.art = s.columnOptionalText(2);
  if (artist) out.background = s.columnOptionalText(3);
  return out;
}

/// Whether the rebuild gave the rows another key and left none under the old one: a rename, not a split.
bool renamed(base::Database& db, const std::string& table, const std::optional<std::string>& oldKey,
             const std::optional<std::string>& newKey, std::int64_t library) {
  if (!oldKey || !newKey || oldKey == newKey) return false;
  auto s = db.prepare("SELECT 1 FROM " + table + " WHERE library_id = ? AND key = ?");
  s.bindAll(library, *oldKey);
  return !s.step();
}

}  // namespace

base::Task<> LocalBackend::rebuildCarrying(std::vector<std::int64_t> tracks) {
  if (closed_) co_return;
  auto& db = main().db();
  const auto before = placesOf(db, tracks);
  std::map<std::int64_t, Given> albums;
  std::map<std::int64_t, Given> artists;
  for (const auto& [track, place] : before) {
    if (place.album && !albums.contains(*place.album))
      if (auto given = givenOf(db, "albums", *place.album)) albums[*place.album] = *given;
    if (place.artist && !artists.contains(*place.artist))
      if (auto given = givenOf(db, "artists", *place.artist)) artists[*place.artist] = *given;
  }
  co_await rebuildAll();
  if (closed_) co_return;
  const auto after = placesOf(db, tracks);
  for (const auto& [track, place] : after) {
    auto old = before.find(track);
    if (old == before.end()) continue;
    if (place.album && old->second.album && albums.contains(*old->second.album) &&
        renamed(db, "albums", old->second.albumKey, place.albumKey, place.library)) {
      const auto& given = albums[*old->second.album];
      db.run(
          "UPDATE albums SET rating = COALESCE(rating, ?), summary = COALESCE(summary, ?), art_path = "
          "COALESCE(art_path, "
          "?) WHERE id = ?",
          given.rating, given.summary, given.art, *place.album);
    }
    if (place.artist && old->second.artist && artists.contains(*old->second.artist) &&
        renamed(db, "artists", old->second.artistKey, place.artistKey, place.library)) {
      const auto& given = artists[*old->second.artist];
      db.run(
          "UPDATE artists SET rating = COALESCE(rating, ?), summary = COALESCE(summary, ?), art_path = "
          "COALESCE(art_path, ?), background_path = COALESCE(background_path, ?) WHERE id = ?",
          given.rating, given.summary, given.art, given.background, *place.artist);
    }
  }
}

}  // namespace backends::local
