/*
 * Answers library reads by scanning vectors in the order the test filled them, so a result can be
 * predicted from the setup. Each asynchronous method starts with note(), which logs the call and
 * raises the planted failure, and touches the lists only after that. Metadata edits, artwork edits
 * and playlist additions are put aside in lists of their own and leave the catalogue as it was,
 * while createPlaylist does add to it. Items built by track(), album() and artist() are not listed
 * by that; a test must push them into a list before a read can find them.
 */
#include "support/sources/fake_source.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace support {
namespace {

// No filter lets every library through, but a filter that is present and empty lets none through.
bool inFilter(const kz::LibraryFilter& filter, const kz::Library& library) {
  return !filter || filter->contains(library.id);
}

template <class T>
std::vector<T> filtered(const std::vector<T>& items, const kz::LibraryFilter& filter) {
  std::vector<T> out;
  for (const auto& item : items)
    if (inFilter(filter, item->library)) out.push_back(item);
  return out;
}

// Lowers both sides, so "blue" is found in "Deep Blue". An empty query is found in any text, so it
// matches all that the library filter admits.
bool contains(const std::string& text, const std::string& query) {
  return base::text::toLower(text).find(base::text::toLower(query)) != std::string::npos;
}

}  // namespace

FakeSource::FakeSource(std::string sourceId, std::string name, std::vector<kz::Library> libraries)
    : libraryList(std::move(libraries)), sourceId_(std::move(sourceId)), name_(std::move(name)) {}

// Records before it throws, so a failed call still shows in calls. As the methods run it first, a
// failing write leaves no edit, addition or playlist behind. The failure stays set and hits later
// calls too until the test clears it.
void FakeSource::note(std::string call) {
  calls.push_back(std::move(call));
  if (failure) std::rethrow_exception(failure);
}

std::string FakeSource::filterText(const kz::LibraryFilter& filter) {
  if (!filter) return "all";
  return base::text::join(std::vector<std::string>(filter->begin(), filter->end()), ",");
}

// libraryList must hold at least one entry, since front() of an empty vector is undefined. A title
// of "Blue" gives the media key "/music/Blue". Artist id and credits are left unset, so a test
// that looks tracks up by them must supply them itself.
kz::Track FakeSource::track(std::string id, std::string title, std::optional<std::string> albumId) const {
  return kz::Track({.id = std::move(id),
                    .title = title,
                    .sortTitle = title,
                    .albumId = std::move(albumId),
                    .mediaKey = "/music/" + title,
                    .library = libraryList.front()});
}

// Two or three arguments build an album here; a single one picks the asynchronous lookup of the
// same name. Only the artist's name is set, not the artistId that albumsForArtist() compares.
kz::Album FakeSource::album(std::string id, std::string title, std::string artistName) const {
  return kz::Album({.id = std::move(id),
                    .title = title,
                    .sortTitle = title,
                    .artistName = artistName,
                    .library = libraryList.front()});
}

kz::Artist FakeSource::artist(std::string id, std::string name) const {
  return kz::Artist({.id = std::move(id), .name = name, .sortName = name, .library = libraryList.front()});
}

// A kind with no entry in editable has no editable fields.
std::set<kz::MetadataField> FakeSource::editableFields(kz::ItemKind kind) const {
  auto found = editable.find(kind);
  return found == editable.end() ? std::set<kz::MetadataField>{} : found->second;
}

base::Task<kz::AlbumList> FakeSource::albums(kz::LibraryFilter libraryIds) {
  note("albums " + filterText(libraryIds));
  co_return filtered(albumList, libraryIds);
}

base::Task<kz::ArtistList> FakeSource::artists(kz::LibraryFilter libraryIds) {
  note("artists " + filterText(libraryIds));
  co_return filtered(artistList, libraryIds);
}

base::Task<kz::TrackList> FakeSource::tracks(kz::LibraryFilter libraryIds) {
  note("tracks " + filterText(libraryIds));
  co_return filtered(trackList, libraryIds);
}

base::Task<kz::ArtistList> FakeSource::composers(kz::LibraryFilter libraryIds) {
  note("composers " + filterText(libraryIds));
  co_return filtered(composerList, libraryIds);
}

base::Task<kz::GenreList> FakeSource::genres(kz::LibraryFilter libraryIds) {
  note("genres " + filterText(libraryIds));
  co_return genreList;
}

base::Task<std::int64_t> FakeSource::trackTotal(kz::LibraryFilter libraryIds) {
  note("trackTotal " + filterText(libraryIds));
  co_return static_cast<std::int64_t>(filtered(trackList, libraryIds).size());
}

// Takes the head of the filtered list, so the outcome is repeatable: five tracks and a limit of
// three give the first three, and a shorter list comes back whole.
base::Task<kz::TrackList> FakeSource::randomTracks(kz::LibraryFilter libraryIds, int limit) {
  note("randomTracks " + std::to_string(limit));
  auto tracks = filtered(trackList, libraryIds);
  if (std::ssize(tracks) > limit) tracks.resize(limit);
  co_return tracks;
}

base::Task<kz::AlbumList> FakeSource::recentlyPlayed(kz::LibraryFilter libraryIds, int limit) {
  note("recentlyPlayed " + std::to_string(limit));
  co_return filtered(albumList, libraryIds);
}

base::Task<kz::AlbumList> FakeSource::recentlyAdded(kz::LibraryFilter libraryIds, int limit) {
  note("recentlyAdded " + std::to_string(limit));
  co_return filtered(albumList, libraryIds);
}

// Tracks and albums match by title, artists by name, each after the library filter. playlistList
// goes in whole, whatever the query.
base::Task<kz::SearchResults> FakeSource::search(std::string query, int limit, kz::LibraryFilter libraryIds) {
  note("search " + query + " " + std::to_string(limit));
  kz::SearchResults results;
  std::vector<kz::Track> tracks;
  for (const auto& track : filtered(trackList, libraryIds))
    if (contains(track->title, query)) tracks.push_back(track);
  std::vector<kz::Album> albums;
  for (const auto& album : filtered(albumList, libraryIds))
    if (contains(album->title, query)) albums.push_back(album);
  std::vector<kz::Artist> artists;
  for (const auto& artist : filtered(artistList, libraryIds))
    if (contains(artist->name, query)) artists.push_back(artist);
  results.tracks = tracks;
  results.albums = albums;
  results.artists = artists;
  results.playlists = playlistList;
  co_return results;
}

base::Task<std::optional<kz::Album>> FakeSource::album(std::string albumId) {
  note("album " + albumId);
  for (const auto& album : albumList)
    if (album->id == albumId) co_return album;
  co_return std::nullopt;
}

base::Task<kz::TrackList> FakeSource::tracksForAlbum(std::string albumId) {
  note("tracksForAlbum " + albumId);
  std::vector<kz::Track> out;
  for (const auto& track : trackList)
    if (track->albumId == albumId) out.push_back(track);
  co_return out;
}

base::Task<kz::AlbumList> FakeSource::albumsForArtist(std::string artistId) {
  note("albumsForArtist " + artistId);
  std::vector<kz::Album> out;
  for (const auto& album : albumList)
    if (album->artistId == artistId) out.push_back(album);
  co_return out;
}

base::Task<kz::TrackList> FakeSource::tracksForArtist(std::string artistId) {
  note("tracksForArtist " + artistId);
  std::vector<kz::Track> out;
  for (const auto& track : trackList)
    if (track->artistId == artistId) out.push_back(track);
  co_return out;
}

// Walks the albums, not the tracks, so an album comes back once however many of its tracks are by
// the artist. For artist r1, an album of r2 with two tracks by r1 is listed once; an album of r1
// is passed over.
base::Task<kz::AlbumList> FakeSource::appearsOn(std::string artistId) {
  note("appearsOn " + artistId);
  std::vector<kz::Album> out;
  for (const auto& album : albumList) {
    if (album->artistId == artistId) continue;
    if (std::any_of(trackList.begin(), trackList.end(),
                    [&](const kz::Track& track) { return track->albumId == album->id && track->artistId == artistId; }))
      out.push_back(album);
  }
  co_return out;
}

base::Task<kz::CreditedAlbums> FakeSource::creditedOn(std::string artistId) {
  note("creditedOn " + artistId);
  std::map<kz::CreditRole, std::vector<kz::Album>> roles;
  for (const auto& track : trackList)
    for (const auto& credit : track->contributors) {
      if (credit.id != artistId) continue;
      for (const auto& album : albumList) {
        // Several credited tracks can share an album, hence the check by id: two tracks of a1
        // crediting the artist in one role give a1 once, but in two roles once under each.
        auto& list = roles[credit.role];
        if (album->id == track->albumId &&
            std::none_of(list.begin(), list.end(), [&](const kz::Album& a) { return a->id == album->id; }))
          list.push_back(album);
      }
    }
  kz::CreditedAlbums out;
  // Looking a role up above creates its entry even if the track's album is not in albumList, so
  // roles left empty are dropped here.
  for (auto& [role, albums] : roles)
    if (!albums.empty()) out[role] = kz::AlbumList(std::move(albums));
  co_return out;
}

base::Task<std::optional<kz::Artist>> FakeSource::artistNamed(std::string name, kz::Library library) {
  note("artistNamed " + name);
  for (const auto& artist : artistList)
    if (artist->library.id == library.id && base::text::toLower(artist->name) == base::text::toLower(name))
      co_return artist;
  co_return std::nullopt;
}

// The result follows trackList, not the ids: asking for t2,t1 when the list holds t1 then t2 gives
// t1, t2. Unknown ids are passed over, and a repeated id adds nothing.
base::Task<kz::TrackList> FakeSource::tracksById(std::vector<std::string> trackIds) {
  note("tracksById " + base::text::join(trackIds, ","));
  std::vector<kz::Track> out;
  for (const auto& track : trackList)
    if (std::find(trackIds.begin(), trackIds.end(), track->id) != trackIds.end()) out.push_back(track);
  co_return out;
}

// Source "s1" and track "t1" give "s1:t1" for any quality or codec. This does not go through
// note(), so it is neither logged nor stopped by failure.
std::string FakeSource::streamUri(const kz::Track& track, kz::StreamQuality, std::optional<kz::StreamCodec>) const {
  return sourceId_ + ":" + track->id;
}

std::optional<std::string> FakeSource::imageUri(const std::string& imageId, int size) const {
  return sourceId_ + ":image:" + imageId;
}

base::Task<kz::PlaylistList> FakeSource::playlists() {
  note("playlists");
  co_return playlistList;
}

base::Task<kz::PlaylistItemList> FakeSource::playlistItems(std::string playlistId) {
  note("playlistItems " + playlistId);
  // Indexing the map adds an empty entry for an unknown id, so such a playlist reads as empty
  // instead of failing.
  co_return playlistEntries[playlistId];
}

// With p1 and p2 listed, the next id is p3. trackCount counts the ids as given, known or not, and
// playlistEntries is not filled here.
base::Task<kz::Playlist> FakeSource::createPlaylist(std::string title, std::vector<std::string> trackIds,
                                                    std::optional<std::string>) {
  note("createPlaylist " + title + " " + base::text::join(trackIds, ","));
  auto playlist = kz::Playlist({.id = "p" + std::to_string(playlistList.size() + 1),
                                .title = title,
                                .trackCount = static_cast<int>(trackIds.size())});
  playlistList.push_back(playlist);
  co_return playlist;
}

base::Task<> FakeSource::addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) {
  note("addToPlaylist " + playlistId);
  added.emplace_back(playlistId, trackIds);
  co_return;
}

base::Task<> FakeSource::updateMetadata(kz::MetadataEdit edit) {
  // Reads edit.ids, so it has to come before the edit is moved away.
  note("updateMetadata " + base::text::join(edit.ids, ","));
  edits.push_back(std::move(edit));
  co_return;
}

base::Task<> FakeSource::updateArtwork(kz::ArtworkEdit edit) {
  note("updateArtwork " + base::text::join(edit.ids, ","));
  artworkEdits.push_back(std::move(edit));
  co_return;
}

base::Task<double> FakeSource::setRating(std::string itemId, double rating) {
  note("setRating " + itemId);
  co_return rating;
}

// The answer carries albumId alone, and albumList keeps the albums as they were; the request
// itself can be checked in calls.
base::Task<kz::AlbumMerge> FakeSource::mergeAlbums(std::string albumId, std::vector<std::string> otherIds) {
  note("mergeAlbums " + albumId + " " + base::text::join(otherIds, ","));
  co_return kz::AlbumMerge{.albumId = albumId};
}

}  // namespace support
