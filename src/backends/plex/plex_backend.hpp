// The music source of one Plex Media Server of the signed-in account, reached through the connection chosen for
// it: the server's music sections as libraries, their catalogue read in large pages with at most four requests per
// section at once, album traits, lyrics, edits, playlists, ratings, stream addresses, play reports, book places,
// deletion with a hold that can be undone, and change notices.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backends/plex/listing_pages.hpp"
#include "backends/plex/plex_errors.hpp"
#include "backends/plex/plex_identity.hpp"
#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/json_fwd.hpp"
#include "base/uri.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"
#include "net/http_client.hpp"

namespace core {
class ServerSocketChanges;
}

namespace backends::plex {

/// How often the library watcher asks for the change mark.
inline constexpr std::chrono::seconds kChangeCheckInterval{300};
/// Requests of one section in flight at once.
inline constexpr std::size_t kSectionGatePlaces = 4;
/// Ids per request of items by id.
inline constexpr std::size_t kIdsPerRequest = 40;
/// How long a deletion is held before the server is asked; one second longer than the undo window.
inline constexpr std::chrono::seconds kDeleteHold{9};

/// The release kinds and styles of one album.
struct AlbumTraits {
  std::vector<std::string> kinds;
  std::vector<std::string> styles;
  bool operator==(const AlbumTraits&) const = default;
};
/// Album id to its traits; albums without any may be absent.
using SectionTraits = std::map<std::string, AlbumTraits>;

/// Maps one item of a listing with the section's library. Must use no state of a source: it may run on a worker.
template <class T>
using ItemMapper = std::function<T(const base::Json& item, const kz::Library& library)>;

/// Made and used on the UI thread, owned by shared_ptr (base::make). Requests may overlap; only the section gates
/// bound them.
class PlexBackend : public kz::MusicBackend,
                    public kz::DeletesFiles,
                    public kz::ReadsFileTags,
                    public kz::LibraryChangeSource,
                    public kz::ReadsTrackPages {
 public:
  /// Sends nothing. `address` is the chosen connection's; `local` whether that connection is a local one.
  PlexBackend(base::Uri address, PlexIdentity identity, bool local, bool owned, std::string name, std::string token,
              net::HttpClientOptions options = {});

  const base::Uri& baseUri() const { return baseUri_; }
  bool owned() const { return owned_; }
  const std::string& machineId() const { return machineId_; }
  /// Whether the server allows deleting media, as last read.
  bool allowsDeletion() const { return allowsDeletion_; }

  // ---- MusicBackend ----
  std::string sourceId() const override { return "plex:" + machineId_; }
  std::string displayName() const override { return name_; }
  std::vector<kz::Library> libraries() const override { return libraries_; }
  /// Reads the server's identity, its music sections and whether it allows deleting media.
  base::Task<> load() override;

  bool isLocalConnection() const override { return local_; }
  std::optional<base::Uri> serverAddress() const override { return baseUri_; }
  std::vector<kz::StreamCodec> transcodeCodecs() const override;
  bool canMergeAlbums() const override { return true; }
  bool canFixMatch() const override { return true; }
  bool canSetBackground() const override { return true; }
  bool supportsPlaylistCovers() const override { return true; }
  bool canSetArtwork(kz::ItemKind kind) const override { return kind != kz::ItemKind::track; }
  std::set<kz::MetadataField> editableFields(kz::ItemKind kind) const override;

  base::Task<kz::AlbumList> albums(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> artists(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> tracks(kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> favoriteAlbums(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> favoriteArtists(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> favoriteTracks(kz::LibraryFilter libraryIds) override;
  base::Task<kz::GenreList> genres(kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) override;
  base::Task<std::int64_t> trackTotal(kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> recentlyPlayed(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::AlbumList> recentlyAdded(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::TrackList> radioTracks(kz::RadioSeed seed, kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::SearchResults> search(std::string query, int limit, kz::LibraryFilter libraryIds) override;

  base::Task<std::optional<kz::Album>> album(std::string albumId) override;
  base::Task<kz::TrackList> tracksForAlbum(std::string albumId) override;
  base::Task<kz::AlbumList> albumsForArtist(std::string artistId) override;
  base::Task<kz::TrackList> tracksForArtist(std::string artistId) override;
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library) override;
  base::Task<kz::TrackList> tracksById(std::vector<std::string> trackIds) override;
  /// The ids the server answers 404 for, asked one at a time; any other answer or failure keeps an id.
  base::Task<std::set<std::string>> tracksGone(std::vector<std::string> trackIds) override;
  base::Task<std::optional<kz::Lyrics>> lyrics(kz::Track track) override;

  /// The file part with the token at `original`, else the universal transcoder at the quality's bit rate; "" for a
  /// track without a file part.
  std::string streamUri(const kz::Track& track, kz::StreamQuality quality,
                        std::optional<kz::StreamCodec> codec) const override;
  std::optional<kz::StreamCodec> transcodeFor(const kz::Track& track, std::optional<kz::StreamCodec> codec,
                                              kz::StreamQuality quality) const override;
  std::optional<std::string> imageUri(const std::string& imageId, int size) const override;
  std::optional<std::string> backgroundUri(const std::string& imageId, int width) const override;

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

  /// Stores whole numbers from 1 to 10, or none for 0; answers what was stored.
  base::Task<double> setRating(std::string itemId, double rating) override;
  base::Task<> updateMetadata(kz::MetadataEdit edit) override;
  base::Task<> updateArtwork(kz::ArtworkEdit edit) override;
  base::Task<> updateBackground(kz::ArtworkEdit edit) override;
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds) override;
  base::Task<std::vector<kz::AlbumMatch>> albumMatches(std::string albumId, std::optional<std::string> title,
                                                       std::optional<std::string> artist) override;
  /// Applies the match; false when the album still stood under its old artist after the server's wait.
  base::Task<bool> fixAlbumMatch(std::string albumId, kz::AlbumMatch match) override;

  base::Task<> reportPlayback(kz::Track track, kz::PlaybackState state, std::chrono::milliseconds position) override;
  base::Task<std::optional<kz::RemotePlace>> bookPlace(std::vector<kz::Track> tracks) override;
  base::Task<> keepBookPlace(std::vector<kz::Track> tracks, int index, std::chrono::milliseconds position) override;

  // ---- DeletesFiles ----
  /// Holds each deletion for kDeleteHold (whatever `hold` says) and hides the tracks meanwhile.
  base::Task<kz::FilesDeleted> deleteFiles(std::vector<std::string> trackIds, std::chrono::milliseconds hold) override;
  base::Task<kz::FilesRestored> restoreFiles(std::vector<std::string> trackIds) override;
  std::string deletedFilesGo() const override;
  bool canDeleteFile(const kz::Track& track) const override { return owned_ && allowsDeletion_; }

  // ---- ReadsFileTags ----
  std::optional<std::string> fileSignature(const kz::Track& track) const override;
  std::string fileTagUri(const kz::Track& track) const override;

  // ---- LibraryChangeSource ----
  base::Subscription pushedChanges(std::function<void()> onChange) override;
  /// One "key:stamp" per music section; none while a section is being scanned.
  base::Task<std::optional<std::string>> changeMark() override;
  std::chrono::milliseconds changeCheckInterval() const override { return kChangeCheckInterval; }

  // ---- ReadsTrackPages ----
  base::Task<> readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page,
                          std::optional<std::int64_t> expected) override;

  // ---- requests, for this source's own files ----

  /// The request address of a path below the server.
  std::string uri(std::string_view path, const base::QueryParams& query = {}) const;
  /// The client's headers with the token.
  net::Headers headers() const { return identity_.headers(token_); }
  /// GET of a path: the JSON object of a 200 answer; PlexNotFound for 404, PlexReadError for other statuses.
  base::Task<base::Json> getJson(std::string path, base::QueryParams query = {}, net::Headers extra = {});
  /// A request of any method without a body: the answer when 2xx, else PlexRefusal after reporting it.
  base::Task<net::Response> send(std::string method, std::string path, base::QueryParams query = {});
  /// `send`, with the body decoded as a JSON object.
  base::Task<base::Json> sendJson(std::string method, std::string path, base::QueryParams query = {});

  /// The sections the filter names, in the source's order; every section without a filter.
  std::vector<kz::Library> select(const kz::LibraryFilter& ids) const;
  /// `getJson` through the section's gate.
  base::Task<base::Json> sectionJson(std::string sectionId, std::string path, base::QueryParams query = {},
                                     net::Headers extra = {});
  /// The whole listing of a section's items of `type`, in the server's order; with `onPage` each page goes there
  /// as it arrives and the answer is empty.
  template <class T>
  base::Task<std::vector<T>> sectionAll(kz::Library library, std::string type, base::QueryParams filter,
                                        ItemMapper<T> mapper, PageSink<T> onPage = {}, int pagesAtOnce = 4);
  /// One page of a listing through the section's gate.
  template <class T>
  base::Task<Page<T>> page(std::string path, base::QueryParams query, PageRange range, kz::Library library,
                           ItemMapper<T> mapper);
  /// A GET through the section's gate whose 200 answer's items are mapped (on a worker when large); another status
  /// fails naming `shownPath`.
  template <class T>
  base::Task<Page<T>> mappedGet(kz::Library library, std::string path, base::QueryParams query, net::Headers extra,
                                std::string shownPath, ItemMapper<T> mapper);

  /// The album traits of a section: the cached read, or a new one started now. Never fails.
  base::Task<SectionTraits> traitsOf(kz::Library library);
  /// The finished traits of a section, without waiting; none when none were read yet.
  std::optional<SectionTraits> finishedTraits(const std::string& sectionId) const;
  /// The albums completed by the traits, same order.
  base::Task<kz::AlbumList> withTraits(kz::Library library, kz::AlbumList albums,
                                       std::optional<base::Task<SectionTraits>> traits = std::nullopt);
  /// Drops every section's traits, or one section's.
  void dropTraits() { traits_.clear(); }
  void dropTraits(const std::string& sectionId) { traits_.erase(sectionId); }

  /// Tracks as callers get them: the held or deleted ones left out, known audio formats filled in.
  kz::TrackList formatted(std::vector<kz::Track> tracks);

  /// Merges the albums into the target and drops the traits.
  base::Task<> merge(std::string target, std::vector<std::string> ids);

 private:
  struct TraitsRead {
    std::optional<std::string> stamp;
    std::optional<SectionTraits> values;
    std::optional<base::Task<SectionTraits>> done;
  };
  struct HeldDelete {
    base::Timer timer;
    base::Completer<std::optional<std::string>> completer;
  };
  struct TraitValue {
    std::string kind;
    std::string title;
    std::string key;
  };
  /// A title-to-key map of one tag list, in the server's order.
  using TagKeys = std::vector<std::pair<std::string, std::string>>;

  base::Gate& gateOf(const std::string& sectionId);
  base::Task<> readDeleting();
  [[noreturn]] void refused(const std::string& method, const std::string& path, const base::QueryParams& query,
                            const net::Response& response) const;

  // catalogue
  base::Task<kz::AlbumList> albumsWhere(kz::LibraryFilter ids, base::QueryParams filter);
  base::Task<std::vector<kz::Album>> albumsOfSection(kz::Library library, base::QueryParams filter);
  base::Task<kz::ArtistList> artistsWhere(kz::LibraryFilter ids, base::QueryParams filter);
  base::Task<std::vector<kz::Track>> childTracks(std::string path, base::QueryParams query);
  kz::Album traitedIfRead(kz::Album album) const;
  base::Task<std::vector<kz::Track>> radioShare(kz::RadioKind kind, std::string id, std::size_t share);
  base::Task<std::vector<kz::Track>> tracksIn(std::vector<std::string> ids);

  // traits
  std::shared_ptr<TraitsRead> startTraits(const kz::Library& library);
  base::Task<SectionTraits> finishTraits(kz::Library library, std::shared_ptr<TraitsRead> read);
  base::Task<SectionTraits> readTraits(kz::Library library, std::shared_ptr<TraitsRead> read);
  base::Task<std::vector<TraitValue>> traitValues(kz::Library library, std::string kind);
  base::Task<SectionTraits> readTraitsByAlbum(kz::Library library);
  base::Task<std::vector<std::pair<std::string, AlbumTraits>>> traitsOfBatch(kz::Library library, std::string batch);

  // genres
  base::Task<std::vector<std::string>> loadTagKeys(kz::Library library);
  base::Task<TagKeys> tagList(kz::Library library, std::string tag, std::string type, bool must);
  base::Task<> loadTrackGenreKeys(kz::Library library);
  base::Task<std::vector<kz::Album>> genreAlbumsIn(kz::Library library, std::string genre);
  base::Task<std::vector<kz::Album>> albumsTagged(kz::Library library, std::string field, std::string key);

  // edits
  base::Task<> putEdit(std::vector<std::string> ids, std::string libraryId, base::QueryParams params);
  base::Task<std::vector<std::pair<std::vector<std::string>, base::QueryParams>>> genresOfAlbums(
      std::vector<std::string> ids, std::vector<std::string> genres);
  base::Task<> editTrackAlbums(kz::MetadataEdit edit);
  base::Task<net::Response> upload(std::string path, kz::Bytes bytes);
  std::string itemsUri(const std::vector<std::string>& trackIds) const;

  // deletion
  void finishDelete(std::string trackId);
  base::Task<> sendDelete(std::string trackId, base::Completer<std::optional<std::string>> completer);
  base::Task<std::string> whyRefused(int status);

  base::Uri baseUri_;
  PlexIdentity identity_;
  std::string token_;
  std::string name_;
  bool local_ = false;
  std::shared_ptr<net::HttpClient> http_;
  std::mt19937_64 random_;
  bool owned_ = false;
  std::vector<kz::Library> libraries_;
  std::string machineId_;
  std::map<std::string, TagKeys> albumGenreKeys_;
  std::map<std::string, TagKeys> albumStyleKeys_;
  std::map<std::string, TagKeys> trackGenreKeys_;
  std::map<std::string, std::shared_ptr<TraitsRead>> traits_;
  std::unordered_map<std::string, std::pair<std::optional<int>, std::optional<int>>> formats_;
  std::map<std::string, std::unique_ptr<base::Gate>> gates_;
  bool allowsDeletion_ = false;
  std::map<std::string, std::shared_ptr<HeldDelete>> held_;
  std::unordered_set<std::string> gone_;
};

/// The notification socket of a server: ws or wss after the base address's scheme, "/:/websockets/notifications"
/// and `filters=activity`.
std::string plexNotificationsUri(const base::Uri& base);
/// The change signals of a server's notification socket: one for each notice `plexLibraryChanged` accepts with
/// the sections `sectionIds` gives at that moment; `onDown` after each drop. Connects while listened to.
std::shared_ptr<core::ServerSocketChanges> plexLibraryChanges(std::shared_ptr<net::HttpClient> client,
                                                              const base::Uri& base, net::Headers headers,
                                                              std::function<void()> onDown,
                                                              std::function<std::set<std::string>()> sectionIds);
/// Whether a notification reports a finished library activity of one of the sections (or of no named section).
bool plexLibraryChanged(const base::Json* message, const std::set<std::string>& sectionIds);

}  // namespace backends::plex
