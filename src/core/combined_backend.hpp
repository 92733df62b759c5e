// The one music source the application talks to: every connected source behind one front. Ids it hands out are
// combined (the owning source's tag, "~" and the source's own id); listings ask all sources at once, operations
// on one item go to its owner, and writes a source cannot store are kept on this computer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/artist_indexes.hpp"
#include "core/artist_pages.hpp"
#include "core/combined_core.hpp"
#include "core/combined_listings.hpp"
#include "core/combined_playlists.hpp"
#include "core/combined_writes.hpp"
#include "core/kept_snapshots.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

class CombinedBackend : public kz::MusicBackend, public kz::CombinesSources {
 public:
  /// The empty library, with the opened-files source when given.
  static std::shared_ptr<CombinedBackend> make(std::shared_ptr<kz::MusicBackend> opened = nullptr);
  CombinedBackend(std::shared_ptr<CombinedCore> core);

  // ---- composition, by the application state ----

  /// Installs the local folders (or none) and the connected servers, in their saved order, under their tags.
  void setSources(std::shared_ptr<kz::MusicBackend> local, std::vector<SourceEntry> servers);
  void setFilterKey(std::optional<std::string> key) { core_->filterKey = std::move(key); }
  void setLibraryNames(std::map<std::string, std::string> names) { core_->libraryNames = std::move(names); }
  void setLibrariesOff(std::set<std::string> off) { core_->librariesOff = std::move(off); }
  void setSplits(std::map<std::string, kz::ArtistSplit> splits) { core_->splits = std::move(splits); }
  void setOfflineNames(std::map<std::string, std::string> names) { core_->offlineNames = std::move(names); }
  void setSignedOutTags(std::set<std::string> tags) { core_->signedOutTags = std::move(tags); }
  void setTagStore(std::shared_ptr<TagStore> store) { core_->tagStore = std::move(store); }
  void setArtistPhotos(std::shared_ptr<ArtistPhotoStore> photos) { core_->artistPhotos = std::move(photos); }
  void setOnUnreachable(std::function<void(std::shared_ptr<kz::MusicBackend>)> hook) {
    core_->onUnreachable = std::move(hook);
  }
  void setFileTagReading(std::shared_ptr<FileTagReading> reading) { core_->fileTags->setReading(std::move(reading)); }
  void setOnFileTagsChanged(std::function<void()> hook) { onFileTagsChanged_ = std::move(hook); }
  /// Which sources' files are read for their tags (by tag); `byPerson` when the person switched it.
  void setFileTagSources(std::set<std::string> tags, bool byPerson);
  /// The file-tag service's report that file tags of a source were read; `finished` at the end of a run.
  void filesRead(const std::string& sourceId, bool finished);
  void setOnArtistMoved(std::function<void(std::string, std::string, std::string, bool)> hook) {
    core_->onArtistMoved = std::move(hook);
  }

  // ---- sources ----

  const std::shared_ptr<kz::MusicBackend>& local() const { return core_->router.local(); }
  const std::shared_ptr<kz::MusicBackend>& opened() const { return core_->router.opened(); }
  std::vector<std::shared_ptr<kz::MusicBackend>> servers() const { return core_->router.servers(); }
  bool isEmpty() const { return core_->router.isEmpty(); }
  base::OrderedMap<std::string, std::string> sourceIds() const { return core_->router.sourceIds(); }
  const std::optional<std::string>& filterKey() const { return core_->filterKey; }
  /// The source the id's tag names, or null.
  std::shared_ptr<kz::MusicBackend> ownerOf(const std::string& id) const override { return core_->router.ownerOf(id); }
  /// Each source's tag with its source id: the servers in order, the local folders, then the opened files.
  std::vector<std::pair<std::string, std::string>> taggedSourceIds() const override;
  const kz::CombinesSources* combinedSources() const override { return this; }
  /// A saved server not connected now, by its tag.
  std::optional<kz::AwaySource> awaySource(const std::string& tag) const override;
  bool libraryTurnedOff(const std::string& libraryId) const override { return core_->librariesOff.contains(libraryId); }
  /// "your folders", "the files you opened", a server's name, else "a server".
  std::string nameOf(const std::string& tag) const override { return core_->router.nameOf(tag); }
  /// Tells the application state that the connected server with that tag did not answer.
  void unreachable(const std::string& tag) const override;
  /// The track of the source with that tag as a library without sources or stores makes it: only its ids tagged.
  /// Files opened from the desktop are made so ("o") before any library is composed.
  static kz::Track plainTrack(const kz::Track& track, const std::string& tag);

  // ---- beyond the contract ----

  std::vector<std::string> playlistHomes() const { return playlists_->playlistHomes(); }
  /// The tag of the source where a new playlist of these tracks is made.
  std::string playlistHomeFor(const std::vector<std::string>& trackIds) const {
    return playlists_->homeFor(trackIds, std::nullopt);
  }
  std::vector<std::string> addableTo(const std::string& playlistId, const std::vector<std::string>& ids) const {
    return playlists_->addableTo(playlistId, ids);
  }
  base::Task<kz::Playlist> createPlaylistIn(std::string title, std::vector<std::string> trackIds,
                                            std::optional<std::string> home,
                                            std::optional<std::string> summary = std::nullopt) {
    return playlists_->createPlaylist(std::move(title), std::move(trackIds), std::move(home), std::move(summary));
  }
  std::set<kz::MetadataField> editableFieldsFor(const std::string& id, kz::ItemKind kind) const {
    return writes_->editableFieldsFor(id, kind);
  }
  std::set<kz::MetadataField> sourceTakes(const std::string& id, kz::ItemKind kind) const {
    return writes_->sourceTakes(id, kind);
  }
  base::Task<> useSource(kz::ItemKind kind, std::vector<std::string> ids, std::set<kz::MetadataField> fields) {
    return writes_->useSource(kind, std::move(ids), std::move(fields));
  }
  bool keepsPicture(const std::string& id, kz::ItemKind kind) const { return writes_->keepsPicture(id, kind); }
  /// Whether a picture can be set for the item: by its owner, or kept on this computer for an artist.
  bool canSetArtworkOf(const std::string& id, kz::ItemKind kind) const;
  bool canRemoveArtworkOf(const std::string& id, kz::ItemKind kind) const;
  /// The fields kept on this computer for an item (for a track, also the album values that reach it).
  std::set<kz::MetadataField> keptFields(const std::string& id, kz::ItemKind kind,
                                         const std::optional<std::string>& albumId) const;
  /// The moods kept tracks carry, each once in the spelling met first.
  std::vector<std::string> keptMoods() const;
  /// The track with its kept values laid over again, for tracks no source answered for lately.
  kz::Track keptOver(const kz::Track& track) const override;
  /// Drops the shared refreshes of kept items; with `all`, the snapshots and change marks too.
  void forgetKept(bool all);
  /// Every album (track) that keeps values on this computer, as the library shows it.
  base::Task<std::vector<KeptAlbum>> keptAlbums() { return snapshots_->albums(); }
  base::Task<std::vector<KeptTrack>> keptTracks() { return snapshots_->tracks(); }
  // ---- artists indexes of the servers ----

  void setIndexStore(std::shared_ptr<ArtistsIndexStore> store) { indexes_->setStore(std::move(store)); }
  void setOnIndexChanged(std::function<void()> hook) { indexes_->setOnIndexChanged(std::move(hook)); }
  ArtistsPass& artistsPass() { return indexes_->pass(); }
  int indexRevision() const override { return indexes_->revision(); }
  void serverChanged(const std::shared_ptr<kz::MusicBackend>& server) { indexes_->serverChanged(server); }
  base::Task<std::optional<ArtistsIndex>> indexOf(std::shared_ptr<kz::MusicBackend> server) {
    return indexes_->indexOf(std::move(server));
  }
  base::Task<> firstArtistsPass(LibraryIds libraryIds) { return indexes_->firstArtistsPass(std::move(libraryIds)); }
  base::Task<> refreshArtists(std::vector<std::string> ids) { return indexes_->refreshArtists(std::move(ids)); }
  base::Task<> forgetIndexOf(std::shared_ptr<kz::MusicBackend> server) {
    return indexes_->forgetIndexOf(std::move(server));
  }
  void stopIndexing() { indexes_->stopIndexing(); }

  /// The shared state, for the parts of the library that live beside this front.
  const std::shared_ptr<CombinedCore>& state() const { return core_; }

  // ---- the music-source contract ----

  std::string sourceId() const override { return core_->router.sourceId(); }
  std::string displayName() const override { return core_->router.displayName(); }
  std::vector<kz::Library> libraries() const override;
  bool isLocalConnection() const override;
  bool writesTags() const override;
  std::vector<kz::StreamCodec> transcodeCodecs() const override;
  bool canMergeAlbums() const override;
  bool canFixMatch() const override;
  bool canSetBackground() const override;
  bool canRemoveBackground() const override;
  bool supportsPlaylistCovers() const override;
  bool listsComposers() const override;
  bool canSetArtwork(kz::ItemKind kind) const override;
  bool canRemoveArtwork(kz::ItemKind kind) const override;
  std::set<kz::MetadataField> editableFields(kz::ItemKind kind) const override;

  base::Task<kz::AlbumList> albums(kz::LibraryFilter libraryIds) override { return listings_->albums(libraryIds); }
  base::Task<kz::ArtistList> artists(kz::LibraryFilter libraryIds) override { return listings_->artists(libraryIds); }
  base::Task<kz::TrackList> tracks(kz::LibraryFilter libraryIds) override { return listings_->tracks(libraryIds); }
  base::Task<kz::ArtistList> composers(kz::LibraryFilter libraryIds) override {
    return listings_->composers(libraryIds);
  }
  base::Task<kz::AlbumList> favoriteAlbums(kz::LibraryFilter libraryIds) override {
    return listings_->favoriteAlbums(libraryIds);
  }
  base::Task<kz::ArtistList> favoriteArtists(kz::LibraryFilter libraryIds) override {
    return listings_->favoriteArtists(libraryIds);
  }
  base::Task<kz::TrackList> favoriteTracks(kz::LibraryFilter libraryIds) override {
    return listings_->favoriteTracks(libraryIds);
  }
  base::Task<kz::GenreList> genres(kz::LibraryFilter libraryIds) override { return listings_->genres(libraryIds); }
  base::Task<kz::AlbumList> albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) override {
    return listings_->albumsForGenre(std::move(genre), libraryIds);
  }
  base::Task<std::int64_t> trackTotal(kz::LibraryFilter libraryIds) override {
    return listings_->trackTotal(libraryIds);
  }
  base::Task<kz::AlbumList> recentlyPlayed(kz::LibraryFilter libraryIds, int limit) override {
    return listings_->recentlyPlayed(libraryIds, limit);
  }
  base::Task<kz::AlbumList> recentlyAdded(kz::LibraryFilter libraryIds, int limit) override {
    return listings_->recentlyAdded(libraryIds, limit);
  }
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter libraryIds, int limit) override {
    return listings_->randomTracks(libraryIds, limit);
  }
  base::Task<kz::TrackList> radioTracks(kz::RadioSeed seed, kz::LibraryFilter libraryIds, int limit) override {
    return listings_->radioTracks(std::move(seed), libraryIds, limit);
  }
  base::Task<kz::SearchResults> search(std::string query, int limit, kz::LibraryFilter libraryIds) override {
    return listings_->search(std::move(query), limit, libraryIds);
  }
  base::Task<kz::TrackList> tracksById(std::vector<std::string> trackIds) override {
    return listings_->tracksById(std::move(trackIds));
  }
  base::Task<std::set<std::string>> tracksGone(std::vector<std::string> trackIds) override {
    return listings_->tracksGone(std::move(trackIds));
  }

  base::Task<std::optional<kz::Album>> album(std::string albumId) override;
  base::Task<kz::TrackList> tracksForAlbum(std::string albumId) override;
  base::Task<kz::AlbumList> albumsForArtist(std::string artistId) override {
    return pages_->albumsForArtist(std::move(artistId));
  }
  base::Task<kz::TrackList> tracksForArtist(std::string artistId) override {
    return pages_->tracksForArtist(std::move(artistId));
  }
  base::Task<kz::AlbumList> appearsOn(std::string artistId) override { return pages_->appearsOn(std::move(artistId)); }
  base::Task<kz::CreditedAlbums> creditedOn(std::string artistId) override {
    return pages_->creditedOn(std::move(artistId));
  }
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library) override {
    return pages_->artistNamed(std::move(name), std::move(library));
  }
  base::Task<std::optional<kz::Lyrics>> lyrics(kz::Track track) override;

  std::string streamUri(const kz::Track& track, kz::StreamQuality quality,
                        std::optional<kz::StreamCodec> codec) const override;
  std::optional<kz::StreamCodec> transcodeFor(const kz::Track& track, std::optional<kz::StreamCodec> codec,
                                              kz::StreamQuality quality) const override;
  std::optional<std::string> imageUri(const std::string& imageId, int size) const override;
  std::optional<std::string> backgroundUri(const std::string& imageId, int width) const override;

  base::Task<kz::PlaylistList> playlists() override { return listings_->playlists(); }
  base::Task<kz::PlaylistItemList> playlistItems(std::string playlistId) override {
    return playlists_->playlistItems(std::move(playlistId));
  }
  base::Task<kz::Playlist> createPlaylist(std::string title, std::vector<std::string> trackIds,
                                          std::optional<std::string> summary) override {
    return playlists_->createPlaylist(std::move(title), std::move(trackIds), std::nullopt, std::move(summary));
  }
  base::Task<> renamePlaylist(std::string playlistId, std::string title, std::optional<std::string> summary) override {
    return playlists_->renamePlaylist(std::move(playlistId), std::move(title), std::move(summary));
  }
  base::Task<> deletePlaylist(std::string playlistId) override {
    return playlists_->deletePlaylist(std::move(playlistId));
  }
  base::Task<> addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) override {
    return playlists_->addToPlaylist(std::move(playlistId), std::move(trackIds));
  }
  base::Task<> removeFromPlaylist(std::string playlistId, std::string itemId) override {
    return playlists_->removeFromPlaylist(std::move(playlistId), std::move(itemId));
  }
  base::Task<> movePlaylistItem(std::string playlistId, std::string itemId,
                                std::optional<std::string> afterItemId) override {
    return playlists_->movePlaylistItem(std::move(playlistId), std::move(itemId), std::move(afterItemId));
  }
  base::Task<> setPlaylistCover(std::string playlistId, kz::Bytes image) override {
    return playlists_->setPlaylistCover(std::move(playlistId), std::move(image));
  }

  base::Task<double> setRating(std::string itemId, double rating) override {
    return writes_->setRating(std::move(itemId), rating);
  }
  base::Task<> updateMetadata(kz::MetadataEdit edit) override { return writes_->updateMetadata(std::move(edit)); }
  base::Task<> updateArtwork(kz::ArtworkEdit edit) override { return writes_->updateArtwork(std::move(edit)); }
  base::Task<> updateBackground(kz::ArtworkEdit edit) override { return writes_->updateBackground(std::move(edit)); }
  base::Task<std::optional<std::string>> findBackground(std::string artistId) override;
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds) override {
    return writes_->mergeAlbums(std::move(albumId), std::move(otherIds));
  }
  base::Task<std::vector<kz::AlbumMatch>> albumMatches(std::string albumId, std::optional<std::string> title,
                                                       std::optional<std::string> artist) override;
  base::Task<bool> fixAlbumMatch(std::string albumId, kz::AlbumMatch match) override;

  base::Task<> reportPlayback(kz::Track track, kz::PlaybackState state, std::chrono::milliseconds position) override;
  base::Task<std::optional<kz::RemotePlace>> bookPlace(std::vector<kz::Track> tracks) override;
  base::Task<> keepBookPlace(std::vector<kz::Track> tracks, int index, std::chrono::milliseconds position) override;

 private:
  template <class Test>
  bool anySource(Test test) const;

  std::shared_ptr<CombinedCore> core_;
  std::shared_ptr<CombinedListings> listings_;
  std::shared_ptr<CombinedWrites> writes_;
  std::shared_ptr<CombinedPlaylists> playlists_;
  std::shared_ptr<ArtistPages> pages_;
  std::shared_ptr<KeptSnapshots> snapshots_;
  std::shared_ptr<ArtistIndexes> indexes_;
  std::function<void()> onFileTagsChanged_;
};

/// The owner of the id, or the combined library itself when no source owns it: the source to put a capability
/// question to.
std::shared_ptr<kz::MusicBackend> ownerFor(const std::shared_ptr<CombinedBackend>& combined, const std::string& id);

/// The distinct owners of the ids in first-seen order; an id no source owns counts as the combined library.
std::vector<std::shared_ptr<kz::MusicBackend>> ownersFor(const std::shared_ptr<CombinedBackend>& combined,
                                                         const std::vector<std::string>& ids);

/// Those ids whose owning source can itself store any of the fields.
std::vector<std::string> savedOnSource(const std::shared_ptr<CombinedBackend>& combined, kz::ItemKind kind,
                                       const std::vector<std::string>& ids, const std::set<kz::MetadataField>& fields);

}  // namespace core
