// Playlist writes of the local-folders source, on the main connection once no rebuild is pending.
#include <algorithm>
#include <filesystem>

#include "backends/local/local_backend.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"
#include "base/worker.hpp"
#include "kz_core/ids.hpp"

namespace backends::local {

using kz::local::rowNumberOf;

namespace fs = std::filesystem;

namespace {
/// SQLite's primary code for a broken constraint, here a playlist or track row that is gone.
constexpr int kConstraintFailed = 19;

constexpr std::string_view kCoverPrefix = "playlist_";
constexpr std::string_view kCoverSuffix = ".jpg";

/// The file of the picture chosen for a playlist, named by the playlist's row.
fs::path coverFileOf(const std::string& artFolder, std::int64_t row) {
  return fs::path(artFolder) / (std::string(kCoverPrefix) + std::to_string(row) + std::string(kCoverSuffix));
}

/// The playlist row that a file of the art folder is the picture of, or none when its name is no playlist's.
std::optional<std::int64_t> rowOfCoverFile(const std::string& name) {
  if (!name.starts_with(kCoverPrefix) || !name.ends_with(kCoverSuffix)) return std::nullopt;
  const auto digits = name.substr(kCoverPrefix.size(), name.size() - kCoverPrefix.size() - kCoverSuffix.size());
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(digits);
}

/// Adds the tracks after the playlist's last item, inside the caller's transaction, so that a failure or an ended
/// program leaves none of them.
void appendItems(base::Database& db, std::int64_t playlist, const std::vector<std::string>& trackIds) {
  try {
    auto s = db.prepare("SELECT COALESCE(MAX(position), -1) AS m FROM playlist_items WHERE playlist_id = ?");
    s.bind(1, playlist);
    std::int64_t position = s.step() ? s.columnInt(0) : -1;
    for (const auto& trackId : trackIds)
      db.run("INSERT INTO playlist_items(playlist_id, track_id, position) VALUES (?, ?, ?)", playlist,
             rowNumberOf(trackId), ++position);
  } catch (const base::SqliteError& e) {
    // SQLite's own words mean nothing to the user: they go to the log, the user reads what happened.
    base::log("adding {} tracks to playlist {} failed: {}", trackIds.size(), playlist, e.what());
    if (e.primaryCode() == kConstraintFailed)
      throw base::UserError("The playlist or one of the tracks is no longer in the library.");
    throw base::UserError("The playlist could not be saved.");
  }
}
}  // namespace

base::Task<kz::Playlist> LocalBackend::createPlaylist(std::string title, std::vector<std::string> trackIds,
                                                      std::optional<std::string> summary) {
  if (!co_await writable()) throw ClosedError("The playlists are closed");
  // The playlist with its description and items, or nothing: never a playlist that holds only some of them, or a
  // smart playlist without the rules its description carries.
  base::Transaction transaction(main().db(), base::Transaction::Kind::immediate);
  main().db().run("INSERT INTO playlists(title, summary, created) VALUES (?, ?, ?)", title, summary, base::wallMs());
  const auto row = main().db().lastInsertRowId();
  appendItems(main().db(), row, trackIds);
  transaction.commit();
  auto s = main().db().prepare("SELECT * FROM playlists WHERE id = ?");
  s.bind(1, row);
  auto list = reads().playlistsOf(s);
  if (list.empty()) throw ClosedError("The playlists are closed");
  co_return list.front();
}

base::Task<> LocalBackend::renamePlaylist(std::string playlistId, std::string title,
                                          std::optional<std::string> summary) {
  if (!co_await writable()) co_return;
  main().db().run("UPDATE playlists SET title = ?, summary = COALESCE(?, summary) WHERE id = ?", title, summary,
                  rowNumberOf(playlistId));
}

base::Task<> LocalBackend::deletePlaylist(std::string playlistId) {
  if (!co_await writable()) co_return;
  const auto row = rowNumberOf(playlistId);
  main().db().run("DELETE FROM playlists WHERE id = ?", row);
  // Its picture goes with it; one that a process ended in between left goes at the next start.
  std::error_code ignored;
  fs::remove(coverFileOf(artFolder_, row), ignored);
}

base::Task<> LocalBackend::dropPicturesOfGonePlaylists() {
  const auto alive = shared_from_this();
  // The files first, then the rows: a picture set meanwhile belongs to a row that was made before it.
  auto pictures = co_await base::runInWorker([folder = artFolder_] {
    std::vector<std::pair<fs::path, std::int64_t>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (const auto row = rowOfCoverFile(entry.path().filename().string())) found.emplace_back(entry.path(), *row);
    return found;
  });
  if (closed_) co_return;
  std::vector<fs::path> gone;
  auto s = main().db().prepare("SELECT 1 FROM playlists WHERE id = ?");
  for (const auto& [file, row] : pictures) {
    s.reset();
    s.bind(1, row);
    if (!s.step()) gone.push_back(file);
  }
  co_await base::runInWorker([gone = std::move(gone)] {
    for (const auto& file : gone) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  });
}

base::Task<> LocalBackend::addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) {
  if (trackIds.empty()) co_return;
  if (!co_await writable()) co_return;
  base::Transaction transaction(main().db(), base::Transaction::Kind::immediate);
  appendItems(main().db(), rowNumberOf(playlistId), trackIds);
  transaction.commit();
}

base::Task<> LocalBackend::removeFromPlaylist(std::string, std::string itemId) {
  if (!co_await writable()) co_return;
  main().db().run("DELETE FROM playlist_items WHERE id = ?", rowNumberOf("i" + itemId));
}

base::Task<> LocalBackend::movePlaylistItem(std::string playlistId, std::string itemId,
                                            std::optional<std::string> afterItemId) {
  if (!co_await writable()) co_return;
  auto s = main().db().prepare("SELECT id FROM playlist_items WHERE playlist_id = ? ORDER BY position, id");
  s.bind(1, rowNumberOf(playlistId));
  std::vector<std::int64_t> ids;
  while (s.step()) ids.push_back(s.columnInt(0));
  const auto moved = rowNumberOf("i" + itemId);
  auto at = std::find(ids.begin(), ids.end(), moved);
  // An item of another playlist is left where it is: only this playlist's rows are renumbered.
  if (at == ids.end()) co_return;
  ids.erase(at);
  auto place = ids.begin();
  if (afterItemId) {
    auto after = std::find(ids.begin(), ids.end(), rowNumberOf("i" + *afterItemId));
    if (after != ids.end()) place = std::next(after);
  }
  ids.insert(place, moved);
  // Every position in one transaction: a renumbering cut short would leave two items in one place.
  base::Transaction transaction(main().db(), base::Transaction::Kind::immediate);
  for (std::size_t i = 0; i < ids.size(); ++i)
    main().db().run("UPDATE playlist_items SET position = ? WHERE id = ?", static_cast<std::int64_t>(i), ids[i]);
  transaction.commit();
}

base::Task<> LocalBackend::setPlaylistCover(std::string playlistId, kz::Bytes image) {
  if (!co_await writable()) co_return;
  const auto row = rowNumberOf(playlistId);
  const auto file = coverFileOf(artFolder_, row);
  base::writeFileAtomic(file, std::string(image.begin(), image.end()));
  main().db().run("UPDATE playlists SET cover_path = ? WHERE id = ?", file.string(), row);
}

}  // namespace backends::local
