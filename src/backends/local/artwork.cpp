// Artwork and backgrounds the user sets for local albums and artists, backgrounds found beside the music, and the
// merging of several local albums into one.
#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "backends/local/chosen_pictures.hpp"
#include "backends/local/local_backend.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/unsupported.hpp"
#include "tags/errors.hpp"

namespace backends::local {

namespace fs = std::filesystem;
using kz::local::rowNumberOf;

namespace {

// The order is the preference, and names come before extensions: "fanart.webp" wins over
// "backdrop.jpg". Entries must be lower case, as backgroundIn compares lowered names.
constexpr std::array<std::string_view, 3> kBackgroundNames = {"fanart", "backdrop", "background"};
constexpr std::array<std::string_view, 4> kPictureExtensions = {".jpg", ".jpeg", ".png", ".webp"};
// The file types into which mergeAlbums writes the album artist. Tracks of other types are merged
// in the library's rows alone. Entries must be lower case here too.
constexpr std::array<std::string_view, 5> kTakesAlbumArtist = {".mp3", ".flac", ".m4a", ".m4b", ".mp4"};
// Goes into the files' tags and into the track rows by the same constant; were the two to differ,
// the merged tracks would no longer share one album artist.
constexpr std::string_view kVariousArtists = "Various Artists";

// Rethrows the error to learn its type, the one way to look inside an exception_ptr. The pointer
// must not be null, as rethrowing null is undefined.
bool isUnsupportedWrite(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ::tags::UnsupportedWriteException&) {
    return true;
  } catch (const kz::UnsupportedError&) {
    return true;
  } catch (...) {
    return false;
  }
}

/// The deepest folder two folders share; the first when they share not even their root.
fs::path meeting(const fs::path& a, const fs::path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  if (ia == a.end() || ib == b.end() || *ia != *ib) return a;
  fs::path out;
  // Compares whole path parts, not letters: "/m/A/CD1" and "/m/A/CD2" meet in "/m/A", and "/m/Ab"
  // and "/m/Abc" in "/m".
  for (; ia != a.end() && ib != b.end() && *ia == *ib; ++ia, ++ib) out /= *ia;
  return out;
}

// Works on the text of the paths without touching the disk. For the outer folder "/art",
// "/art/a.jpg" gives "a.jpg" and is inside; "/art" itself gives "." and "/x/a.jpg" gives
// "../x/a.jpg", and neither is. An empty result means that no relative path exists.
bool strictlyInside(const fs::path& inner, const fs::path& outer) {
  auto rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

/// The background picture in the artist folder, by name and then extension preference. Blocking file I/O.
std::optional<std::string> backgroundIn(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kind;
    // The second test is needed because is_regular_file follows links: a link to a picture would
    // pass the first.
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    auto extension = base::text::asciiLower(it->path().extension().string());
    auto stem = base::text::asciiLower(it->path().stem().string());
    if (std::find(kPictureExtensions.begin(), kPictureExtensions.end(), extension) == kPictureExtensions.end())
      continue;
    if (std::find(kBackgroundNames.begin(), kBackgroundNames.end(), stem) == kBackgroundNames.end()) continue;
    // Keys are lowered but the value keeps the real path. If two files differ only in letter case,
    // the one listed first stays.
    found.try_emplace(stem + extension, it->path().string());
  }
  // A folder that cannot be opened, or whose listing breaks off, gives no picture, even if one was
  // already found.
  if (error) return std::nullopt;
  for (auto name : kBackgroundNames)
    for (auto extension : kPictureExtensions)
      if (auto hit = found.find(std::string(name) + std::string(extension)); hit != found.end()) return hit->second;
  return std::nullopt;
}

}  // namespace

// The file's path is derived from the art folder and the picture's bytes. The caller has to keep
// the returned hold until a row names the path, since until then pictureNamed finds no use of it.
HeldPicture LocalBackend::cacheArt(const kz::Bytes& image) {
  const std::string bytes(image.begin(), image.end());
  return holdPicture(chosenPictureFile(artFolder_, bytes), bytes, pictureHolds_);
}

// Asks every column that can name a picture, with the one bound path used four times. A new column
// holding picture paths has to be added here, or its pictures would count as unused and be
// removed.
bool LocalBackend::pictureNamed(const std::string& path) {
  auto used = main().db().prepare(
      "SELECT 1 FROM albums WHERE art_path = ?1 UNION ALL SELECT 1 FROM tracks WHERE art_path = ?1 UNION ALL "
      "SELECT 1 FROM artists WHERE art_path = ?1 OR background_path = ?1 LIMIT 1");
  used.bind(1, path);
  return used.step();
}

void LocalBackend::dropUnusedArt(const std::vector<std::string>& paths) {
  // After closing, the database is no longer asked, and without it there is no telling whether a
  // picture is used.
  if (closed_) return;
  for (const auto& path : paths) {
    const fs::path file(path);
    // Old paths may point at pictures beside the music. Only a file inside the art folder that
    // also has the name of a chosen picture may be removed.
    if (!strictlyInside(file, artFolder_) || !isChosenPicture(file.filename().string())) continue;
    removeUnnamedPicture(file, *pictureHolds_, [&] { return pictureNamed(path); });
  }
}

base::Task<> LocalBackend::dropUnnamedPictures() {
  // Keeps the backend alive while the worker lists the folder; the worker itself gets a copy of
  // the folder's path.
  const auto alive = shared_from_this();
  auto pictures = co_await base::runInWorker([folder = artFolder_] { return chosenPictures(folder); });
  std::size_t removed = 0;
  for (const auto& file : pictures) {
    // Asked again for each file, since the backend may have been closed during the wait.
    if (closed_) co_return;
    if (removeUnnamedPicture(file, *pictureHolds_, [&] { return pictureNamed(file.string()); })) ++removed;
  }
  if (removed > 0) base::log("local: removed {} chosen pictures that no album or artist has", removed);
}

base::Task<> LocalBackend::updateArtwork(kz::ArtworkEdit edit) {
  if (edit.kind == kz::ItemKind::track) throw kz::UnsupportedError("A track shows its album\u2019s artwork");
  if (!co_await writable()) co_return;
  // Held until the rows that name it are written.
  std::optional<HeldPicture> held;
  if (edit.image) held.emplace(cacheArt(*edit.image));
  // Stays nullopt when the edit takes the picture away; the updates below then write NULL.
  const std::optional<std::string> fresh = held ? std::optional(held->path()) : std::nullopt;
  std::vector<std::string> replaced;
  // Collects the old paths, each once, before the rows are overwritten. Afterwards nothing would
  // tell which files have lost their last user.
  auto note = [&](std::optional<std::string> path) {
    if (path && std::find(replaced.begin(), replaced.end(), *path) == replaced.end()) replaced.push_back(*path);
  };
  std::exception_ptr failure;
  try {
    for (const auto& id : edit.ids) {
      const auto row = rowNumberOf(id);
      // An artist's picture lives in its row alone; no music file is written.
      if (edit.kind == kz::ItemKind::artist) {
        auto s = main().db().prepare("SELECT art_path FROM artists WHERE id = ?");
        s.bind(1, row);
        if (s.step()) note(s.columnOptionalText(0));
        main().db().run("UPDATE artists SET art_path = ? WHERE id = ?", fresh, row);
        continue;
      }
      auto a = main().db().prepare("SELECT art_path FROM albums WHERE id = ?");
      a.bind(1, row);
      if (a.step()) note(a.columnOptionalText(0));
      // Ends the read before the writes below, as mergeAlbums also does.
      a.reset();
      auto t = main().db().prepare("SELECT id, path, art_path FROM tracks WHERE album_id = ?");
      t.bind(1, row);
      // The rows are gathered first so that the query has run to its end before files are written.
      std::vector<std::pair<std::int64_t, std::string>> tracks;
      while (t.step()) {
        tracks.emplace_back(t.columnInt(0), t.columnText(1));
        note(t.columnOptionalText(2));
      }
      kz::local::TagChanges changes;
      if (edit.image)
        changes.cover = kz::local::CoverBytes(edit.image->begin(), edit.image->end());
      else
        changes.removeCover = true;
      std::vector<TagWrites::FileWrite> writes;
      writes.reserve(tracks.size());
      for (const auto& [track, path] : tracks) {
        // The row change travels with its file write. It captures by value what it needs, as it is
        // run from within the writing and not here.
        writes.push_back({.trackRow = track, .path = path, .changes = changes, .values = [this, track, fresh] {
                            main().db().run("UPDATE tracks SET art_path = ? WHERE id = ?", fresh, track);
                          }});
      }
      auto outcome = co_await tagWrites_->writeAll(
          std::move(writes), [](const std::exception_ptr& error) { return !isUnsupportedWrite(error); });
      // Writing has been shut down: the remaining albums are skipped, but the clean-up below still
      // runs.
      if (!outcome.open) break;
      for (const auto& error : outcome.failures)
        if (error && !isUnsupportedWrite(error)) std::rethrow_exception(error);
      // A kind of file that takes no picture shows the album's picture all the same.
      for (std::size_t i = 0; i < tracks.size(); ++i)
        if (outcome.failures[i]) main().db().run("UPDATE tracks SET art_path = ? WHERE id = ?", fresh, tracks[i].first);
      main().db().run("UPDATE albums SET art_path = ? WHERE id = ?", fresh, row);
    }
  } catch (...) {
    // Kept for later instead of leaving at once, because the new picture and the replaced ones
    // must be looked at either way.
    failure = std::current_exception();
  }
  // The hold has to go first, or the new picture would still count as held when dropUnusedArt
  // looks at it.
  held.reset();
  // The new picture is checked too: if the edit failed before a row named it, it is removed; if a
  // row does name it, it stays.
  if (fresh) replaced.push_back(*fresh);
  dropUnusedArt(replaced);
  if (failure) std::rethrow_exception(failure);
}

// Follows the pattern of updateArtwork, but changes only artist rows, so no file is written and
// nothing is awaited once the picture is held.
base::Task<> LocalBackend::updateBackground(kz::ArtworkEdit edit) {
  if (edit.kind != kz::ItemKind::artist) throw kz::UnsupportedError("Only an artist has a background");
  if (!co_await writable()) co_return;
  std::optional<HeldPicture> held;
  if (edit.image) held.emplace(cacheArt(*edit.image));
  const std::optional<std::string> fresh = held ? std::optional(held->path()) : std::nullopt;
  std::vector<std::string> replaced;
  std::exception_ptr failure;
  try {
    for (const auto& id : edit.ids) {
      const auto row = rowNumberOf(id);
      auto s = main().db().prepare("SELECT background_path FROM artists WHERE id = ?");
      s.bind(1, row);
      if (s.step())
        if (auto path = s.columnOptionalText(0)) replaced.push_back(*path);
      s.reset();
      main().db().run("UPDATE artists SET background_path = ? WHERE id = ?", fresh, row);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Releases the hold before the check, for the same reason as in updateArtwork.
  held.reset();
  if (fresh) replaced.push_back(*fresh);
  dropUnusedArt(replaced);
  if (failure) std::rethrow_exception(failure);
}

base::Task<std::optional<std::string>> LocalBackend::findBackground(std::string artistId) {
  // The cache belongs to one revision of the library and is emptied as a whole when that has moved
  // on.
  if (backgroundsRevision_ != revision_) {
    backgrounds_.clear();
    backgroundsRevision_ = revision_;
  }
  if (auto cached = backgrounds_.find(artistId); cached != backgrounds_.end()) {
    // A stored "nothing found" is an answer too and spares searching the folder again.
    if (!cached->second) co_return std::nullopt;
    std::error_code error;
    // The file may have been deleted without a new revision, so a hit is checked on disk. If it is
    // gone, the entry is dropped and the search runs afresh.
    if (fs::exists(*cached->second, error)) co_return cached->second;
    backgrounds_.erase(cached);
  }
  // Both counters are noted before the wait. If either has moved by the end, the result is still
  // returned but not cached, since it may rest on rows that have changed.
  const auto revision = revision_;
  const auto rebuilds = rebuildCount_;
  auto found = co_await lookForBackground(artistId);
  if (revision == revision_ && rebuilds == rebuildCount_) backgrounds_[artistId] = found;
  co_return found;
}

base::Task<std::optional<std::string>> LocalBackend::lookForBackground(std::string artistId) {
  // The lowest and highest path are enough to find an album's folder: a path that sorts between
  // them begins with whatever folders those two share. This avoids reading every track.
  auto s = main().db().prepare(
      "SELECT b.id, MIN(t.path) AS lowest, MAX(t.path) AS highest, l.path AS root FROM tracks t JOIN albums b ON "
      "b.id = t.album_id JOIN libraries l ON l.id = t.library_id WHERE b.artist_id = ? GROUP BY b.id, l.id");
  s.bind(1, rowNumberOf(artistId));
  std::map<std::int64_t, fs::path> albumFolders;
  std::vector<fs::path> roots;
  while (s.step()) {
    auto folder = meeting(fs::path(s.columnText(1)).parent_path(), fs::path(s.columnText(2)).parent_path());
    auto [it, fresh] = albumFolders.try_emplace(s.columnInt(0), folder);
    // An album with tracks in two libraries comes as two rows, whose folders are narrowed to the
    // part they share.
    if (!fresh) it->second = meeting(it->second, folder);
    roots.emplace_back(s.columnText(3));
  }
  if (albumFolders.empty()) co_return std::nullopt;
  std::set<fs::path> parents;
  for (const auto& [album, folder] : albumFolders) parents.insert(folder.parent_path());
  // The artist's folder is known only if all albums lie directly under the same one. "/m/A/X" and
  // "/m/A/Y" give "/m/A"; "/m/A/X" and "/m/B/Y" give two parents and so no background.
  if (parents.size() != 1) co_return std::nullopt;
  const auto artistFolder = *parents.begin();
  for (const auto& root : roots)
    if (!strictlyInside(artistFolder, root)) co_return std::nullopt;
  co_return co_await base::runInWorker([artistFolder] { return backgroundIn(artistFolder); });
}

base::Task<std::vector<kz::AlbumMatch>> LocalBackend::albumMatches(std::string, std::optional<std::string>,
                                                                   std::optional<std::string>) {
  throw kz::UnsupportedError("Folders have no album matching: the album artist is a tag");
}

// Gives all tracks the same album title and album artist, then rebuilds the library so that they
// fall into one album. Files that cannot be written are counted and left out, and the others still
// merge. Finally the target's summary and rating are carried over.
base::Task<kz::AlbumMerge> LocalBackend::mergeAlbums(std::string albumId, std::vector<std::string> otherIds) {
  const kz::AlbumMerge nothing{.albumId = albumId};
  if (!co_await writable()) co_return nothing;
  auto target = main().db().prepare("SELECT title, summary, rating FROM albums WHERE id = ?");
  target.bind(1, rowNumberOf(albumId));
  // Thrown before a file or row is changed.
  if (!target.step()) throw std::logic_error("No album " + albumId);
  const auto title = target.columnText(0);
  const auto summary = target.columnOptionalText(1);
  const std::optional<double> rating = target.isNull(2) ? std::nullopt : std::optional(target.columnReal(2));
  target.reset();  // ends the read, which a write after another connection's commit could not take over
  std::vector<std::pair<std::int64_t, std::string>> tracks;
  // The target comes first, so its tracks lead the list and are the first choice for finding the
  // merged album afterwards.
  std::vector<std::string> albums{albumId};
  albums.insert(albums.end(), otherIds.begin(), otherIds.end());
  for (const auto& id : albums) {
    auto s = main().db().prepare("SELECT id, path FROM tracks WHERE album_id = ?");
    s.bind(1, rowNumberOf(id));
    while (s.step()) tracks.emplace_back(s.columnInt(0), s.columnText(1));
  }
  int libraryOnly = 0;
  int failed = 0;
  std::exception_ptr firstFailure;
  std::optional<std::int64_t> merged;
  std::exception_ptr dbFailure;
  try {
    kz::local::TagChanges changes;
    changes.album = title;
    changes.albumArtist = std::string(kVariousArtists);
    changes.albumArtists = std::vector<std::string>{std::string(kVariousArtists)};
    changes.compilation = true;
    std::vector<TagWrites::FileWrite> writes;
    // Whether each track is written, in order: the first of them that lands gives the merged album.
    std::vector<bool> written;
    for (const auto& [track, path] : tracks) {
      auto values = [this, track, title] {
        main().db().run(
            "UPDATE tracks SET album_artist = ?, album_artists = NULL, compilation = 1, album = ? WHERE id = ?",
            std::string(kVariousArtists), title, track);
      };
      auto extension = base::text::asciiLower(fs::path(path).extension().string());
      const bool takes =
          std::find(kTakesAlbumArtist.begin(), kTakesAlbumArtist.end(), extension) != kTakesAlbumArtist.end();
      written.push_back(takes);
      if (takes) {
        writes.push_back({.trackRow = track, .path = path, .changes = changes, .values = std::move(values)});
      } else {
        ++libraryOnly;
        // No file has to be written for this track, so its row is changed at once and it counts as
        // merged.
        values();
      }
    }
    auto outcome = co_await tagWrites_->writeAll(std::move(writes), [](const std::exception_ptr&) { return false; });
    if (!outcome.open) co_return nothing;
    // The failures list has one place per write, not per track, so w moves only on written tracks.
    // With written = {true, false, true}, the third track looks at failures[1].
    for (std::size_t i = 0, w = 0; i < tracks.size(); ++i) {
      if (written[i]) {
        const auto& error = outcome.failures[w++];
        if (error) {
          ++failed;
          if (!firstFailure) firstFailure = error;
          continue;
        }
      }
      if (!merged) merged = tracks[i].first;
    }
  } catch (...) {
    // Only stored here, because co_await is not allowed inside a handler and the rebuild has to be
    // awaited.
    dbFailure = std::current_exception();
  }
  if (dbFailure) {
    try {
      // Some rows may already be changed, so the library is rebuilt before the error is passed on.
      // A second error from the rebuild is dropped in favour of the first.
      co_await rebuildAll();
    } catch (...) {
    }
    std::rethrow_exception(dbFailure);
  }
  std::exception_ptr rebuildFailure;
  try {
    co_await rebuildAll();
  } catch (...) {
    rebuildFailure = std::current_exception();
  }
  if (closed_) co_return nothing;
  // The rebuild's error is reported unless no track was merged and a file failed; then the file's
  // error is the one that explains the outcome.
  if (rebuildFailure) std::rethrow_exception(merged || !firstFailure ? rebuildFailure : firstFailure);
  if (merged) {
    // The rebuild may have put the tracks into another album row, so the album is looked up
    // through a merged track and not by the old id.
    auto s = main().db().prepare("SELECT album_id FROM tracks WHERE id = ?");
    s.bind(1, *merged);
    std::optional<std::int64_t> album;
    if (s.step() && !s.isNull(0)) album = s.columnInt(0);
    if (album)
      main().db().run("UPDATE albums SET summary = COALESCE(summary, ?), rating = COALESCE(rating, ?) WHERE id = ?",
                      summary, rating, *album);
    std::optional<std::string> text;
    if (firstFailure) text = base::describe(firstFailure);
    // Falls back to the id that was asked for when the track has no album. Partial failures are
    // reported in the result, not thrown.
    co_return kz::AlbumMerge{.albumId = album ? kz::local::idOf(kz::local::kAlbum, *album) : albumId,
                             .mergedInLibraryOnly = libraryOnly,
                             .failed = failed,
                             .firstFailure = text};
  }
  // No track was merged: either every write failed and the first error is thrown, or the albums
  // had no tracks and there was nothing to do.
  if (firstFailure) std::rethrow_exception(firstFailure);
  co_return nothing;
}

}  // namespace backends::local
