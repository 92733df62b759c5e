// The music source of one signed-in account on a Jellyfin or Emby server: both products speak one REST protocol,
// and the flavour fixed when the server was first probed says where they differ.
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
#include <vector>

#include "backends/jellyfin/flavor.hpp"
#include "backends/jellyfin/jellyfin_errors.hpp"
#include "backends/remote/user_label.hpp"
#include "base/async.hpp"
#include "base/json_fwd.hpp"
#include "base/uri.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"
#include "net/http_client.hpp"

namespace backends::jellyfin {

/// Bodies from this size on are decoded off the UI thread.
inline constexpr std::size_t kDecodeOffThreadFrom = 512 * 1024;
/// The first page of a listing, and how many later pages are asked for at once.
inline constexpr int kFirstPage = 1000;
inline constexpr std::size_t kPagesAtOnce = 4;
/// How often the library watcher asks for the change mark.
inline constexpr std::chrono::seconds kChangeCheckInterval{120};

/// What a probe found at an address.
struct JellyfinServerInfo {
  base::Uri baseUri;
  JellyfinFlavor flavor = JellyfinFlavor::jellyfin;
  std::string name;
  std::string id;
};

class JellyfinBackend;

/// A started Quick Connect: the code the user enters in another signed-in client, polled until approved. It owns
/// its client until `close`, or until `signIn` hands the client to the new source.
class JellyfinQuickConnect : public base::Object {
 public:
  JellyfinQuickConnect(base::Uri baseUri, std::string code, std::string secret, std::string deviceId,
                       std::string appVersion, std::shared_ptr<net::HttpClient> client);

  const base::Uri& baseUri() const { return baseUri_; }
  const std::string& code() const { return code_; }

  /// Whether the code was approved; at most 10 s. 404 means the code expired, 401 that the server stopped taking
  /// Quick Connect (JellyfinHttpException).
  base::Task<bool> approved();
  /// Signs in with the approved attempt; the source takes over the client.
  base::Task<std::shared_ptr<JellyfinBackend>> signIn(std::optional<std::string> language = std::nullopt);
  void close();

 private:
  base::Uri baseUri_;
  std::string code_;
  std::string secret_;
  std::string deviceId_;
  std::string appVersion_;
  std::shared_ptr<net::HttpClient> client_;
};

/// Made on the UI thread and used there, in a shared_ptr (base::make). Many requests may be in flight at once.
class JellyfinBackend : public kz::MusicBackend,
                        public kz::LibraryChangeSource,
                        public kz::ReadsFileTags,
                        public kz::ReadsTrackPages,
                        public kz::ServerSession,
                        public remote::UserLabel {
 public:
  /// One page of a listing: its items and the server's total, when it gave one.
  template <class T>
  struct Page {
    std::vector<T> items;
    std::optional<std::int64_t> total;
  };
  template <class T>
  using Parser = std::function<T(const base::Json&)>;
  template <class T>
  using OnPage = std::function<base::Task<>(std::vector<T>)>;

  /// Sends nothing. Without a client the source makes its own.
  JellyfinBackend(std::string appVersion, std::string deviceId, JellyfinFlavor flavor, base::Uri address,
                  std::string token, std::string userId, std::shared_ptr<net::HttpClient> client = nullptr,
                  std::optional<std::string> language = std::nullopt);

  // ---- before and after the session ----

  /// Checks that the address is one of the two servers, following up to three redirects to its real base address
  /// (never from https to http); "Not a Jellyfin or Emby server" (FormatError) when it is not.
  /// `clientOptions` tune the HTTP client these calls make (time-outs, a certificate check).
  static base::Task<JellyfinServerInfo> probe(base::Uri address, net::HttpClientOptions clientOptions = {});
  /// Exchanges a name and password for a signed-in source, not yet loaded; 401 for a refused sign-in.
  static base::Task<std::shared_ptr<JellyfinBackend>> signIn(base::Uri address, JellyfinFlavor flavor,
                                                             std::string userName, std::string password,
                                                             std::string appVersion, std::string deviceId,
                                                             net::HttpClientOptions clientOptions = {});
  static base::Task<bool> quickConnectEnabled(base::Uri address, net::HttpClientOptions clientOptions = {});
  static base::Task<std::shared_ptr<JellyfinQuickConnect>> startQuickConnect(base::Uri address, std::string appVersion,
                                                                             std::string deviceId,
                                                                             net::HttpClientOptions clientOptions = {});
  /// Ends this token's session on the server.
  base::Task<> signOut() override;
  /// The id the saved entry of the server with that id goes by: the flavour's name, ":" and the id.
  static std::string savedIdOf(JellyfinFlavor flavor, const std::string& serverId);

  /// The address with every trailing "/" of its path removed.
  static base::Uri normalize(base::Uri address);

  // ---- what the owner reads ----
  JellyfinFlavor flavor() const { return flavor_; }
  const base::Uri& baseUri() const { return baseUri_; }
  const std::string& token() const override { return token_; }
  const std::string& userId() const { return userId_; }
  const std::string& serverId() const { return serverId_; }
  const std::string& serverName() const { return serverName_; }
  bool isAdmin() const { return isAdmin_; }

  /// The request URL of a path below the base address; the base's own query when `query` is empty.
  std::string uri(std::string_view path, const base::QueryParams& query = {}) const;
  /// The headers of every request of this session.
  net::Headers headers() const;

  // ---- MusicBackend ----
  std::string sourceId() const override;
  std::string displayName() const override;
  std::vector<kz::Library> libraries() const override { return libraries_; }
  base::Task<> load() override;

  bool isLocalConnection() const override;
  std::optional<base::Uri> serverAddress() const override { return baseUri_; }
  std::string userName() const override { return userName_; }
  void setLabel(std::optional<std::string> label) override { UserLabel::setLabel(std::move(label)); }
  kz::SavedServerFacts savedFacts() const override { return {.id = savedIdOf(flavor_, serverId_)}; }
  std::vector<kz::StreamCodec> transcodeCodecs() const override;
  bool canSetBackground() const override { return isAdmin_; }
  bool canRemoveBackground() const override { return isAdmin_; }
  bool supportsPlaylistCovers() const override { return isAdmin_; }
  bool listsComposers() const override { return flavor_ == JellyfinFlavor::emby; }
  bool canSetArtwork(kz::ItemKind kind) const override;
  bool canRemoveArtwork(kz::ItemKind kind) const override { return canSetArtwork(kind); }
  std::set<kz::MetadataField> editableFields(kz::ItemKind kind) const override;

  base::Task<kz::AlbumList> albums(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> artists(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> tracks(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> composers(kz::LibraryFilter libraryIds) override;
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
  base::Task<kz::AlbumList> appearsOn(std::string artistId) override;
  base::Task<kz::CreditedAlbums> creditedOn(std::string artistId) override;
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library) override;
  base::Task<kz::TrackList> tracksById(std::vector<std::string> trackIds) override;
  base::Task<std::set<std::string>> tracksGone(std::vector<std::string> trackIds) override;
  base::Task<std::optional<kz::Lyrics>> lyrics(kz::Track track) override;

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

  base::Task<double> setRating(std::string itemId, double rating) override;
  base::Task<> updateMetadata(kz::MetadataEdit edit) override;
  base::Task<> updateArtwork(kz::ArtworkEdit edit) override;
  base::Task<> updateBackground(kz::ArtworkEdit edit) override;
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds) override;
  base::Task<std::vector<kz::AlbumMatch>> albumMatches(std::string albumId, std::optional<std::string> title,
                                                       std::optional<std::string> artist) override;

  base::Task<> reportPlayback(kz::Track track, kz::PlaybackState state, std::chrono::milliseconds position) override;
  base::Task<std::optional<kz::RemotePlace>> bookPlace(std::vector<kz::Track> tracks) override;
  base::Task<> keepBookPlace(std::vector<kz::Track> tracks, int index, std::chrono::milliseconds position) override;

  // ---- LibraryChangeSource ----
  base::Subscription pushedChanges(std::function<void()> onChange) override;
  base::Task<std::optional<std::string>> changeMark() override;
  std::chrono::milliseconds changeCheckInterval() const override { return kChangeCheckInterval; }

  // ---- ReadsFileTags ----
  std::optional<std::string> fileSignature(const kz::Track& track) const override;
  std::string fileTagUri(const kz::Track& track) const override;

  // ---- ReadsTrackPages ----
  base::Task<> readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page,
                          std::optional<std::int64_t> expected) override;

  // ---- requests, for this source's own files ----

  /// GET of a path; the decoded JSON of a 200 answer, JellyfinHttpException otherwise.
  base::Task<base::Json> get(std::string path, base::QueryParams query = {});
  /// A request of another method; null for an empty 2xx body, else its JSON.
  base::Task<base::Json> send(std::string method, std::string path, std::optional<base::Json> json,
                              base::QueryParams query);
  base::Task<base::Json> send(std::string method, std::string path, base::Json json);
  base::Task<base::Json> send(std::string method, std::string path);
  /// One item of the user.
  base::Task<base::Json> item(std::string id);
  /// The paged listing of a path: the first page of 1000, then later pages four at a time. With `onPage` each
  /// page goes there as it arrives and the answer is empty.
  template <class T>
  base::Task<std::vector<T>> itemsAs(std::string path, base::QueryParams query, Parser<T> parser,
                                     OnPage<T> onPage = nullptr);
  base::Task<std::vector<base::Json>> items(std::string path, base::QueryParams query);

  /// One server entry of a playlist as this source knows it.
  struct Entry {
    std::optional<std::string> shownId;
    std::string entryId;
    std::string trackId;
  };

 private:
  template <class T>
  base::Task<Page<T>> listPage(std::string path, base::QueryParams query, Parser<T> parser);
  template <class T>
  static base::Task<> handOver(base::Task<Page<T>> page, OnPage<T> onPage);

  base::QueryParams userParam() const { return {{"UserId", userId_}}; }
  base::QueryParams bare() const;
  base::QueryParams in(const kz::Library& library, std::string itemTypes, base::QueryParams extra = {}) const;
  bool emby() const { return flavor_ == JellyfinFlavor::emby; }

  // mapping with what the source learns
  kz::Track track(const base::Json& item, const kz::Library& library);
  kz::Album albumOf(const base::Json& item, const kz::Library& library);
  kz::Artist artistOf(const base::Json& item, const kz::Library& library);
  Parser<kz::Track> trackParser(const kz::Library& library) const;
  std::optional<kz::Library> knownLibrary(const std::string& itemId) const;
  kz::Library libraryFor(const std::string& itemId) const;
  base::Task<std::vector<kz::Track>> learnAlbums(std::vector<kz::Track> tracks, kz::Library library);
  base::Task<> learnLibraries(std::vector<std::string> albumIds);
  base::Task<> learnChunk(std::vector<std::string> chunk);

  // catalogue helpers
  std::vector<kz::Library> select(const kz::LibraryFilter& ids) const;
  base::Task<std::vector<kz::Track>> trackList(kz::Library library, base::QueryParams extra);
  base::Task<std::vector<kz::Album>> albumList(kz::Library library, base::QueryParams extra);
  base::Task<std::vector<kz::Album>> albumsByIds(kz::Library library, std::vector<std::string> ids);
  base::Task<std::vector<kz::Artist>> artistList(kz::Library library, std::string path, base::QueryParams query);
  base::Task<std::vector<kz::Track>> tracksAcross(kz::LibraryFilter ids, base::QueryParams extra);
  base::Task<std::vector<kz::Album>> albumsAcross(kz::LibraryFilter ids, base::QueryParams extra);
  base::Task<std::vector<kz::Artist>> artistsAcross(kz::LibraryFilter ids, std::string path, base::QueryParams query);
  base::Task<std::vector<kz::Track>> tracksOnce(kz::Library library, base::QueryParams query);
  base::Task<std::vector<kz::Track>> tracksMapped(std::vector<base::Json> items);
  base::Task<> deliverPage(std::vector<kz::Track> tracks, kz::Library library, kz::TrackPage page);
  base::QueryParams composersIn(const kz::Library& library, std::optional<std::string> search = std::nullopt) const;
  std::string composerPath() const { return emby() ? "Artists" : "Persons"; }

  // search and credits
  base::Task<std::vector<kz::Album>> albumsFound(kz::Library library, base::QueryParams query);
  base::Task<std::vector<kz::Track>> tracksFound(kz::Library library, base::QueryParams query);
  base::Task<std::vector<kz::Artist>> artistsFound(kz::Library library, std::string path, base::QueryParams query);
  base::Task<std::vector<kz::Playlist>> playlistsFound(std::string term, int limit);
  base::Task<std::set<std::string>> personIds(std::string artistId);
  base::Task<std::vector<std::pair<kz::CreditRole, kz::Album>>> creditsIn(kz::Library library,
                                                                          std::set<std::string> personIds);
  base::Task<std::vector<kz::Album>> appearancesIn(kz::Library library, std::string artistId, std::string name);

  // playlists
  base::Task<> serially(std::string playlistId, std::function<base::Task<>()> operation);
  std::shared_ptr<base::FifoLock> chainOf(const std::string& playlistId);
  base::Task<> fillItems(std::string playlistId, std::shared_ptr<kz::PlaylistItemList> out);
  base::Task<> addTracks(std::string playlistId, std::vector<std::string> trackIds);
  base::Task<> addEntries(std::string playlistId, std::vector<std::string> trackIds);
  base::Task<> removeEntry(std::string playlistId, std::string itemId);
  base::Task<> moveEntry(std::string playlistId, std::string itemId, std::optional<std::string> afterItemId);
  struct Plan;
  base::Task<> change(std::string playlistId, std::function<std::optional<Plan>(const std::vector<Entry>&)> plan);
  base::Task<bool> settle(std::string playlistId, std::vector<Entry> wanted);
  base::Task<> rewrite(std::string playlistId, std::vector<std::string> trackIds, bool retry = true);
  base::Task<> replaceEntries(std::string playlistId, std::vector<std::string> trackIds, std::vector<base::Json> old,
                              bool retry);
  base::Task<> clearAndAdd(std::string playlistId, std::vector<std::string> trackIds, bool retry);
  base::Task<std::vector<base::Json>> playlistEntries(std::string playlistId);
  base::Task<> deleteEntries(std::string playlistId, std::vector<std::string> entryIds);
  std::vector<Entry> pair(const std::string& playlistId, const std::vector<base::Json>& items) const;

  // edits
  base::Task<> editItem(std::string id, std::function<void(base::Json&)> change);
  base::Task<> setImage(std::string id, kz::Bytes bytes, std::string kind = "Primary");
  base::Task<std::vector<std::optional<std::string>>> backdropTags(std::string id);
  base::Task<> editGroup(std::vector<std::string> ids, std::function<void(base::Json&)> change);
  base::Task<> setBackground(std::string id, kz::Bytes bytes);

  // reports and places
  base::Task<> holdPosition(kz::Track track, std::chrono::milliseconds position);
  base::Task<> writePosition(std::string itemId, std::chrono::milliseconds position);
  std::string newPlaySession();

  // lyrics
  base::Task<std::optional<kz::Lyrics>> jellyfinLyrics(kz::Track track);
  base::Task<std::optional<kz::Lyrics>> embyLyrics(kz::Track track);

  base::Task<bool> gone(std::string id);

  std::string appVersion_;
  std::string deviceId_;
  JellyfinFlavor flavor_;
  base::Uri baseUri_;
  std::string token_;
  std::string userId_;
  std::shared_ptr<net::HttpClient> client_;
  std::optional<std::string> language_;
  std::mt19937_64 random_;

  std::vector<kz::Library> libraries_;
  std::string serverName_;
  std::string serverId_;
  bool isAdmin_ = false;
  std::string userName_;

  std::unordered_map<std::string, std::string> itemLibraries_;
  std::unordered_set<std::string> unplaced_;
  std::map<std::string, std::vector<Entry>> playlistEntries_;
  std::map<std::string, std::shared_ptr<base::FifoLock>> chains_;
  std::optional<std::string> reportedItem_;
  std::optional<std::string> playSession_;
  std::set<std::string> bookTracks_;
};

/// The change-notice socket's address: ws or wss, the base path with "socket" (Emby "embywebsocket"), and the
/// token and device id as the query.
std::string jellyfinSocketUri(const base::Uri& base, const std::string& deviceId, bool emby, const std::string& token);
/// Whether a notice says that one of these libraries changed.
bool jellyfinLibraryChanged(const base::Json* message, const std::set<std::string>& libraryIds);

/// The lines of timed entries (text, start in ticks of 100 ns) as server lyrics; none when every text is blank.
struct TimedEntry {
  std::string text;
  std::optional<double> ticks;
};
std::optional<kz::Lyrics> lyricsFrom(const std::vector<TimedEntry>& entries, double offsetTicks = 0);

}  // namespace backends::jellyfin
