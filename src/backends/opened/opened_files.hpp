// The music source of audio files opened from the desktop: each file is read into a track of its own, found again
// by its path, and played from it. Loose files have no catalogue, playlists or edits.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "kz_core/local/local_lyrics.hpp"
#include "kz_core/music_backend.hpp"
#include "tags/audio_metadata.hpp"

namespace backends::opened {

/// The one library every opened track names; the source itself lists none.
kz::Library openedLibrary();

/// UI thread only; reads block it while they run.
class OpenedFiles : public kz::MusicBackend {
 public:
  /// `artFolder` is where covers taken out of files go, shared with the folder scanner.
  explicit OpenedFiles(std::string artFolder, std::shared_ptr<kz::local::LyricsReads> lyricsReads = nullptr);

  /// The file's track, read now and kept by path; a file whose tags cannot be read still gives one.
  kz::Track read(const std::string& path);

  std::string sourceId() const override { return "opened"; }
  std::string displayName() const override { return "Opened files"; }
  std::vector<kz::Library> libraries() const override { return {}; }

  base::Task<kz::TrackList> tracksById(std::vector<std::string> trackIds) override;
  base::Task<std::set<std::string>> tracksGone(std::vector<std::string> trackIds) override;
  base::Task<std::optional<kz::Album>> album(std::string albumId) override;
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library) override;
  base::Task<std::optional<kz::Lyrics>> lyrics(kz::Track track) override;
  std::string streamUri(const kz::Track& track, kz::StreamQuality quality,
                        std::optional<kz::StreamCodec> codec) const override;
  std::optional<std::string> imageUri(const std::string& imageId, int size) const override;

  // Everything else fails at the call with "Opened files have no " and the operation's name.
  base::Task<kz::AlbumList> albums(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> artists(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> tracks(kz::LibraryFilter libraryIds) override;
  base::Task<kz::GenreList> genres(kz::LibraryFilter libraryIds) override;
  base::Task<std::int64_t> trackTotal(kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> favoriteAlbums(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> favoriteArtists(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> favoriteTracks(kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> albumsForArtist(std::string artistId) override;
  base::Task<kz::TrackList> tracksForArtist(std::string artistId) override;
  base::Task<kz::TrackList> tracksForAlbum(std::string albumId) override;
  base::Task<kz::SearchResults> search(std::string query, int limit, kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> radioTracks(kz::RadioSeed seed, kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::AlbumList> recentlyPlayed(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::AlbumList> recentlyAdded(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::PlaylistList> playlists() override;
  base::Task<kz::PlaylistItemList> playlistItems(std::string playlistId) override;
  base::Task<kz::Playlist> createPlaylist(std::string title, std::vector<std::string> trackIds,
                                          std::optional<std::string> summary) override;
  base::Task<> renamePlaylist(std::string playlistId, std::string title, std::optional<std::string> summary) override;
  base::Task<> deletePlaylist(std::string playlistId) override;
  base::Task<> addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) override;
  base::Task<> removeFromPlaylist(std::string playlistId, std::string itemId) override;
  base::Task<> movePlaylistItem(std::string playlistId, std::string itemId,
                                std::optional<std::string> afterItemId) override;
  base::Task<> setPlaylistCover(std::string playlistId, kz::Bytes image) override;
  base::Task<double> setRating(std::string itemId, double rating) override;
  base::Task<> updateMetadata(kz::MetadataEdit edit) override;
  base::Task<> updateArtwork(kz::ArtworkEdit edit) override;
  base::Task<> updateBackground(kz::ArtworkEdit edit) override;
  base::Task<std::vector<kz::AlbumMatch>> albumMatches(std::string albumId, std::optional<std::string> title,
                                                       std::optional<std::string> artist) override;
  base::Task<bool> fixAlbumMatch(std::string albumId, kz::AlbumMatch match) override;
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds) override;

 private:
  std::optional<std::string> coverFor(const std::string& folder, const ::tags::AudioMetadata* tags);

  std::string artFolder_;
  std::shared_ptr<kz::local::LyricsReads> lyricsReads_;
  std::map<std::string, kz::Track> cache_;
};

/// Kilobits per second from a tag reader's bit rate: above 10000 it counts bits.
int kilobits(int bitrate);

}  // namespace backends::opened
