/*
 * Turns paths of single audio files into tracks, with the path serving as id, media key and file
 * at once. Reading a file gathers its tags and a cover, fills in what is lacking from the path,
 * and keeps the track in a cache. Lookups by id answer from that cache, or read the file when it
 * is not there, and skip files that no longer exist. Streams, images and lyrics are then found
 * from the paths stored in the track. Catalogue, playlist and edit operations throw instead.
 */
#include "backends/opened/opened_files.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "kz_core/local/audio_files.hpp"
#include "kz_core/names.hpp"
#include "kz_core/tag_mapping/tag_mapping.hpp"
#include "kz_core/unsupported.hpp"
#include "tags/read.hpp"

namespace backends::opened {

namespace fs = std::filesystem;

namespace {

// The functions that call this are plain ones, not coroutines, so the exception leaves the call
// itself. A co_return or co_await in one of them would move it into the returned task.
[[noreturn]] void none(std::string_view operation) {
  throw kz::UnsupportedError("Opened files have no " + std::string(operation));
}

using base::text::trimmedOrNone;

// Blank entries are dropped; the order and any duplicates stay.
std::vector<std::string> trimmedAll(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list)
    if (auto t = trimmedOrNone(entry)) out.push_back(*t);
  return out;
}

/// Whether something is at the path; a failure of the test itself is raised.
bool exists(const std::string& path) {
  std::error_code error;
  auto status = fs::status(path, error);
  // These two errors mean that nothing is there, the second when a part of the path is a file, as
  // in "/m/a.flac/b". Others, such as a denied permission, leave the answer unknown and are
  // thrown.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    throw fs::filesystem_error("Can't tell whether the file exists", path, error);
  return status.type() != fs::file_type::not_found && !error;
}

}  // namespace

kz::Library openedLibrary() { return {"opened", "Opened files"}; }

// 320000 gives 320 and 1411200 gives 1411, the remainder cut off; 320 stays 320, and so does
// exactly 10000.
int kilobits(int bitrate) { return bitrate > 10000 ? bitrate / 1000 : bitrate; }

OpenedFiles::OpenedFiles(std::string artFolder, std::shared_ptr<kz::local::LyricsReads> lyricsReads)
    : artFolder_(std::move(artFolder)), lyricsReads_(std::move(lyricsReads)) {
  if (!lyricsReads_) lyricsReads_ = base::make<kz::local::LyricsReads>();
}

// An image file in the folder wins over a picture inside the audio file. The tags may be null, and
// then only the folder is searched.
std::optional<std::string> OpenedFiles::coverFor(const std::string& folder, const ::tags::AudioMetadata* tags) {
  for (auto& candidate : kz::local::coverFileCandidates(folder))
    if (exists(candidate)) return candidate;
  if (!tags || tags->pictures.empty()) return std::nullopt;
  // The first picture stands in when none is marked as the front cover; among several front covers
  // the first is taken.
  const ::tags::Picture* picture = &tags->pictures.front();
  for (const auto& p : tags->pictures)
    if (p.pictureType == ::tags::PictureType::coverFront) {
      picture = &p;
      break;
    }
  // The name depends on the folder and the image type alone, so files of one folder whose pictures
  // share a type share one kept cover. Once it exists it is used as it is and not written again.
  auto file = fs::path(artFolder_) / kz::local::extractedCoverName(folder, picture->mimetype);
  try {
    std::error_code error;
    if (!fs::exists(file, error)) {
      if (error) return std::nullopt;
      fs::create_directories(artFolder_);
      // Written atomically, because the test above takes any file of this name for a finished
      // cover.
      base::writeFileAtomic(file, std::string(picture->bytes.begin(), picture->bytes.end()));
    }
  } catch (const std::exception& e) {
    // A cover that can't be kept costs the track its image, not the reading of the file.
    base::log("can't keep the cover of an opened file: {}", e.what());
    return std::nullopt;
  }
  return file.string();
}

// Unreadable tags are logged and leave t null, so every use of t below has to allow for that. The
// track then has its path, the file's name as title, a length of zero and whatever cover the
// folder holds.
kz::Track OpenedFiles::read(const std::string& path) {
  std::optional<::tags::AudioMetadata> tags;
  try {
    tags = ::tags::readMetadata(path, {.getImage = true});
  } catch (const std::exception& e) {
    base::log("an opened file's tags can't be read: {}", e.what());
  }
  const auto* t = tags ? &*tags : nullptr;
  const auto folder = fs::path(path).parent_path().string();
  const auto cover = coverFor(folder, t);
  kz::TrackData d;
  d.id = path;
  // A missing or blank title becomes the file name without its last ending: "/m/01 Song.flac"
  // gives "01 Song".
  d.title = (t ? trimmedOrNone(t->title) : std::nullopt).value_or(fs::path(path).stem().string());
  d.sortTitle = d.title;
  auto credits =
      kz::creditsFor(t ? std::string(base::text::trim(t->artist)) : "", t ? t->artists : std::vector<std::string>{});
  d.artistName = credits.line;
  for (const auto& name : credits.names) d.artists.push_back({name, std::nullopt});
  d.albumTitle = (t ? trimmedOrNone(t->album) : std::nullopt).value_or("");
  d.albumArtist = t ? trimmedOrNone(t->albumArtist) : std::nullopt;
  d.duration = std::chrono::milliseconds(t && t->durationMs ? *t->durationMs : 0);
  d.mediaKey = path;
  d.file = path;
  d.library = openedLibrary();
  // A file path, which imageUri later turns into a URI.
  d.thumb = cover;
  if (t) {
    d.index = t->trackNumber;
    d.discNumber = t->discNumber;
    d.year = t->year;
    if (t->bitrate) d.bitrate = kilobits(*t->bitrate);
    d.sampleRate = t->sampleRate;
    d.bitDepth = t->bitDepth;
    if (t->replayGain) {
      d.gain = t->replayGain->trackGain;
      d.albumGain = t->replayGain->albumGain;
      d.peak = t->replayGain->trackPeak;
      d.albumPeak = t->replayGain->albumPeak;
    }
    d.genres = trimmedAll(t->genres);
    d.work = trimmedOrNone(t->work);
    d.movementName = trimmedOrNone(t->movementName);
    // The field holds whole numbers, so 2.0 is stored as 2 and 2.5 leaves it unset. The fraction
    // is not lost, as seriesPart below takes the number unrounded.
    if (t->movementNumber && std::floor(*t->movementNumber) == *t->movementNumber)
      d.movementNumber = static_cast<int>(*t->movementNumber);
    d.movementCount = t->movementCount;
    d.grouping = trimmedOrNone(t->grouping);
    d.series = trimmedOrNone(t->series);
    // Without a series of its own, a track takes its movement's name as the series, and without a
    // part the movement's number. The movement name must therefore be set before this line.
    if (!d.series) d.series = d.movementName;
    d.seriesPart = t->seriesPart ? t->seriesPart : t->movementNumber;
    d.discSubtitle = trimmedOrNone(t->discSubtitle);
    d.originalYear = t->originalYear;
    d.moods = trimmedAll(t->moods);
    d.comment = trimmedOrNone(t->comment);
    d.bpm = t->bpm;
  }
  d.codec = kz::local::codecFor(path, t);
  d.contributors = kz::creditsOf(t);
  kz::Track track(std::move(d));
  // Reading a path again replaces its kept track; a plain insert would keep the old one.
  cache_.insert_or_assign(path, track);
  return track;
}

// Tracks come in the order of the ids, an id given twice yields two, and missing files are left
// out. A cached track is returned without looking at the file's tags again, so later changes to
// them show only after another read. An existence test that throws fails the whole task.
base::Task<kz::TrackList> OpenedFiles::tracksById(std::vector<std::string> trackIds) {
  std::vector<kz::Track> out;
  for (const auto& id : trackIds) {
    if (!exists(id)) continue;
    auto cached = cache_.find(id);
    out.push_back(cached != cache_.end() ? cached->second : read(id));
  }
  co_return kz::TrackList(std::move(out));
}

// Names no track as gone, not even one whose file is missing; tracksById is where such a file
// drops out.
base::Task<std::set<std::string>> OpenedFiles::tracksGone(std::vector<std::string>) {
  co_return std::set<std::string>{};
}
// Albums and artists are answered with nothing rather than an exception, so looking them up for an
// opened track does not fail.
base::Task<std::optional<kz::Album>> OpenedFiles::album(std::string) { co_return std::nullopt; }
base::Task<std::optional<kz::Artist>> OpenedFiles::artistNamed(std::string, kz::Library) { co_return std::nullopt; }

base::Task<std::optional<kz::Lyrics>> OpenedFiles::lyrics(kz::Track track) {
  return lyricsReads_->read(track->mediaKey, 0);
}

// The quality and codec asked for are ignored: the URI points at the file itself.
std::string OpenedFiles::streamUri(const kz::Track& track, kz::StreamQuality, std::optional<kz::StreamCodec>) const {
  return base::uri::fromPath(track->mediaKey);
}

// The id is the cover path that read put in the track. The size is ignored, so the image comes as
// it is stored, and an empty id gives no URI.
std::optional<std::string> OpenedFiles::imageUri(const std::string& imageId, int) const {
  if (imageId.empty()) return std::nullopt;
  return base::uri::fromPath(imageId);
}

// ---- what loose files do not have ----

base::Task<kz::AlbumList> OpenedFiles::albums(kz::LibraryFilter) { none("albums"); }
base::Task<kz::ArtistList> OpenedFiles::artists(kz::LibraryFilter) { none("artists"); }
base::Task<kz::TrackList> OpenedFiles::tracks(kz::LibraryFilter) { none("tracks"); }
base::Task<kz::GenreList> OpenedFiles::genres(kz::LibraryFilter) { none("genres"); }
base::Task<std::int64_t> OpenedFiles::trackTotal(kz::LibraryFilter) { none("trackTotal"); }
base::Task<kz::AlbumList> OpenedFiles::favoriteAlbums(kz::LibraryFilter) { none("favoriteAlbums"); }
base::Task<kz::ArtistList> OpenedFiles::favoriteArtists(kz::LibraryFilter) { none("favoriteArtists"); }
base::Task<kz::TrackList> OpenedFiles::favoriteTracks(kz::LibraryFilter) { none("favoriteTracks"); }
base::Task<kz::AlbumList> OpenedFiles::albumsForGenre(std::string, kz::LibraryFilter) { none("albumsForGenre"); }
base::Task<kz::AlbumList> OpenedFiles::albumsForArtist(std::string) { none("albumsForArtist"); }
base::Task<kz::TrackList> OpenedFiles::tracksForArtist(std::string) { none("tracksForArtist"); }
base::Task<kz::TrackList> OpenedFiles::tracksForAlbum(std::string) { none("tracksForAlbum"); }
base::Task<kz::SearchResults> OpenedFiles::search(std::string, int, kz::LibraryFilter) { none("search"); }
base::Task<kz::TrackList> OpenedFiles::radioTracks(kz::RadioSeed, kz::LibraryFilter, int) { none("radioTracks"); }
base::Task<kz::TrackList> OpenedFiles::randomTracks(kz::LibraryFilter, int) { none("randomTracks"); }
base::Task<kz::AlbumList> OpenedFiles::recentlyPlayed(kz::LibraryFilter, int) { none("recentlyPlayed"); }
base::Task<kz::AlbumList> OpenedFiles::recentlyAdded(kz::LibraryFilter, int) { none("recentlyAdded"); }
base::Task<kz::PlaylistList> OpenedFiles::playlists() { none("playlists"); }
base::Task<kz::PlaylistItemList> OpenedFiles::playlistItems(std::string) { none("playlistItems"); }
// No return follows in these bodies: none is marked as never returning, so those that promise a
// value need not make one up.
base::Task<kz::Playlist> OpenedFiles::createPlaylist(std::string, std::vector<std::string>,
                                                     std::optional<std::string>) {
  none("createPlaylist");
}
base::Task<> OpenedFiles::renamePlaylist(std::string, std::string, std::optional<std::string>) {
  none("renamePlaylist");
}
base::Task<> OpenedFiles::deletePlaylist(std::string) { none("deletePlaylist"); }
base::Task<> OpenedFiles::addToPlaylist(std::string, std::vector<std::string>) { none("addToPlaylist"); }
base::Task<> OpenedFiles::removeFromPlaylist(std::string, std::string) { none("removeFromPlaylist"); }
base::Task<> OpenedFiles::movePlaylistItem(std::string, std::string, std::optional<std::string>) {
  none("movePlaylistItem");
}
base::Task<> OpenedFiles::setPlaylistCover(std::string, kz::Bytes) { none("setPlaylistCover"); }
base::Task<double> OpenedFiles::setRating(std::string, double) { none("setRating"); }
base::Task<> OpenedFiles::updateMetadata(kz::MetadataEdit) { none("updateMetadata"); }
base::Task<> OpenedFiles::updateArtwork(kz::ArtworkEdit) { none("updateArtwork"); }
base::Task<> OpenedFiles::updateBackground(kz::ArtworkEdit) { none("updateBackground"); }
base::Task<std::vector<kz::AlbumMatch>> OpenedFiles::albumMatches(std::string, std::optional<std::string>,
                                                                  std::optional<std::string>) {
  none("albumMatches");
}
base::Task<bool> OpenedFiles::fixAlbumMatch(std::string, kz::AlbumMatch) { none("fixAlbumMatch"); }
base::Task<kz::AlbumMerge> OpenedFiles::mergeAlbums(std::string, std::vector<std::string>) { none("mergeAlbums"); }

}  // namespace backends::opened
