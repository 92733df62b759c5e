// An in-memory music source for tests: its catalogue is plain lists the test fills, every call is recorded, reads
// filter by library like a real source, writes are kept for the test to look at, and it can be told to fail.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kz_core/music_backend.hpp"

namespace support {

class FakeSource : public kz::MusicBackend {
 public:
  FakeSource(std::string sourceId, std::string name, std::vector<kz::Library> libraries = {{"l1", "Music"}});

  // ---- what the test fills ----
  std::vector<kz::Track> trackList;
  std::vector<kz::Album> albumList;
  std::vector<kz::Artist> artistList;
  std::vector<kz::Artist> composerList;
  std::vector<kz::Genre> genreList;
  std::vector<kz::Playlist> playlistList;
  std::map<std::string, std::vector<kz::PlaylistItem>> playlistEntries;
  std::map<kz::ItemKind, std::set<kz::MetadataField>> editable;
  std::vector<kz::Library> libraryList;
  bool local = true;
  bool artwork = false;
  /// Every read and write fails with this while it is set.
  std::exception_ptr failure;

  // ---- what the test reads back ----
  /// One line per call: the operation's name, then its ids or filter ("tracksById t1,t2", "albums l1").
  std::vector<std::string> calls;
  std::vector<kz::MetadataEdit> edits;
  std::vector<kz::ArtworkEdit> artworkEdits;
  std::vector<std::pair<std::string, std::vector<std::string>>> added;  ///< playlist id → track ids

  /// A track of this source in its first library.
  kz::Track track(std::string id, std::string title, std::optional<std::string> albumId = std::nullopt) const;
  kz::Album album(std::string id, std::string title, std::string artistName = "") const;
  kz::Artist artist(std::string id, std::string name) const;

  std::string sourceId() const override { return sourceId_; }
  std::string displayName() const override { return name_; }
  std::vector<kz::Library> libraries() const override { return libraryList; }
  bool isLocalConnection() const override { return local; }
  bool canSetArtwork(kz::ItemKind) const override { return artwork; }
  std::set<kz::MetadataField> editableFields(kz::ItemKind kind) const override;

  base::Task<kz::AlbumList> albums(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> artists(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> tracks(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> composers(kz::LibraryFilter libraryIds) override;
  base::Task<kz::GenreList> genres(kz::LibraryFilter libraryIds) override;
  base::Task<std::int64_t> trackTotal(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::AlbumList> recentlyPlayed(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::AlbumList> recentlyAdded(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::SearchResults> search(std::string query, int limit, kz::LibraryFilter libraryIds) override;
  base::Task<std::optional<kz::Album>> album(std::string albumId) override;
  base::Task<kz::TrackList> tracksForAlbum(std::string albumId) override;
  base::Task<kz::AlbumList> albumsForArtist(std::string artistId) override;
  base::Task<kz::TrackList> tracksForArtist(std::string artistId) override;
  /// Albums with a track by the artist that are filed under someone else.
  base::Task<kz::AlbumList> appearsOn(std::string artistId) override;
  /// The albums of the tracks whose credits carry the artist's id, by role.
  base::Task<kz::CreditedAlbums> creditedOn(std::string artistId) override;
  /// The listed artist of that name (ignoring case) in that library.
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library) override;
  base::Task<kz::TrackList> tracksById(std::vector<std::string> trackIds) override;
  std::string streamUri(const kz::Track& track, kz::StreamQuality, std::optional<kz::StreamCodec>) const override;
  std::optional<std::string> imageUri(const std::string& imageId, int size) const override;

  base::Task<kz::PlaylistList> playlists() override;
  base::Task<kz::PlaylistItemList> playlistItems(std::string playlistId) override;
  base::Task<kz::Playlist> createPlaylist(std::string title, std::vector<std::string> trackIds,
                                          std::optional<std::string> summary) override;
  base::Task<> addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) override;
  base::Task<> updateMetadata(kz::MetadataEdit edit) override;
  base::Task<> updateArtwork(kz::ArtworkEdit edit) override;
  base::Task<double> setRating(std::string itemId, double rating) override;
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds) override;

 private:
  void note(std::string call);
  static std::string filterText(const kz::LibraryFilter& filter);

  std::string sourceId_;
  std::string name_;
};

}  // namespace support
