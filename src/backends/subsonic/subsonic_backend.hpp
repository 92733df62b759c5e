// The music source of a server that speaks the Subsonic REST API 1.16.1, with the OpenSubsonic extensions where
// the server offers them. Every request is signed with a salted token; the password never leaves this object.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "backends/remote/user_label.hpp"
#include "backends/subsonic/mapping.hpp"
#include "base/async.hpp"
#include "base/json_fwd.hpp"
#include "base/uri.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"
#include "net/http_client.hpp"

namespace backends::subsonic {

/// Bodies from this size on are decoded off the UI thread.
inline constexpr std::size_t kDecodeOffThreadFrom = 256 * 1024;
/// The client name sent with every request and as the comment of bookmarks.
inline constexpr std::string_view kClientName = "Kestrune";
inline constexpr std::string_view kApiVersion = "1.16.1";
/// How often the library watcher asks for the change mark.
inline constexpr std::chrono::seconds kChangeCheckInterval{120};

/// The authentication parameters of one request: u, t, s, v, c, f. The salt is 12 base-36 digits.
base::QueryParams authFor(const std::string& user, const std::string& password, std::mt19937_64& random);

/// The "subsonic-response" object of a parsed body whose status is "ok"; fails with FormatError for a body that is
/// no Subsonic answer and with SubsonicException for the server's error. Any thread.
base::Json answerOf(const base::Json& body);

/// Made on the UI thread and used there. Lives in a shared_ptr (base::make).
class SubsonicBackend : public kz::MusicBackend,
                        public kz::LibraryChangeSource,
                        public kz::ReadsTrackPages,
                        public remote::UserLabel {
 public:
  /// Sends nothing. `serverId` is the id the program gave the saved server, none while its data is still kept
  /// under the address. `clientOptions` tune the source's HTTP client (time-outs).
  SubsonicBackend(base::Uri address, std::string user, std::string password, std::optional<std::string> serverId,
                  net::HttpClientOptions clientOptions = {});

  /// "subsonic:" with the server id and the user, or the address's host and port run together with the user.
  static std::string sourceIdFor(const std::string& serverId, const std::string& user);
  static std::string addressSourceId(const base::Uri& address, const std::string& user);
  /// The id the saved entry of the server at that address goes by: "subsonic:", the host in lower case, ":", the
  /// effective port and the path without trailing "/".
  static std::string savedIdOf(const base::Uri& address);

  const base::Uri& address() const { return address_; }
  const std::optional<std::string>& serverId() const { return serverId_; }
  const std::string& serverType() const { return serverType_; }
  bool isNavidrome() const { return navidrome_; }
  bool speaksOpenSubsonic() const { return openSubsonic_; }

  // ---- MusicBackend ----
  std::string sourceId() const override;
  std::string displayName() const override;
  std::vector<kz::Library> libraries() const override { return libraries_; }
  base::Task<> load() override;

  bool isLocalConnection() const override;
  std::optional<base::Uri> serverAddress() const override { return address_; }
  void setLabel(std::optional<std::string> label) override { UserLabel::setLabel(std::move(label)); }
  kz::SavedServerFacts savedFacts() const override;
  std::vector<kz::StreamCodec> transcodeCodecs() const override;
  bool listsComposers() const override { return openSubsonic_; }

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
  /// Cover URLs keep one salt for the life of the source, so that the same cover has the same URL everywhere
  /// (caches and cross-fades compare them); request and stream URLs get a fresh salt each.
  std::optional<std::string> imageUri(const std::string& imageId, int size) const override;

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
  /// The server pushes nothing; it is only polled.
  base::Subscription pushedChanges(std::function<void()> onChange) override;
  base::Task<std::optional<std::string>> changeMark() override;
  std::chrono::milliseconds changeCheckInterval() const override { return kChangeCheckInterval; }

  // ---- ReadsTrackPages ----
  base::Task<> readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page,
                          std::optional<std::int64_t> expected) override;

  /// The signed URL of an API method with its parameters; each call draws a new salt.
  std::string requestUrl(std::string_view method, const base::QueryParams& params) const;
  /// The body of a successful answer of the method (its "subsonic-response" object).
  base::Task<base::Json> get(std::string method, base::QueryParams params = {});
  /// Whether the server offers the OpenSubsonic "songLyrics" extension; one probe shared by its callers.
  base::Task<bool> hasSongLyrics();

 private:
  struct SongSearch;
  struct AlbumQueue;

  /// The server's answer to a request, when its status is 200.
  base::Task<net::Response> respond(std::string url, std::string method);
  base::Task<base::Json> call(std::string url, std::string method);
  base::Task<bool> probeSongLyrics();
  base::Task<bool> askSongLyrics(std::uint64_t attempt);

  std::vector<kz::Library> select(const kz::LibraryFilter& ids) const;
  base::QueryParams folderParam(const kz::Library& library) const;
  kz::Library libraryFor(const std::string& itemId) const;
  kz::Library libraryForItem(const base::Json& object, const std::string& albumId) const;
  kz::Track track(const base::Json& song, const kz::Library& library, const DiscTitles& titles = {});
  kz::Album albumRecord(const base::Json& object, const kz::Library& library);
  kz::Artist artistRecord(const base::Json& object, const kz::Library& library);
  kz::Album albumOfSong(const base::Json& song, const std::string& albumId);

  base::Task<std::vector<kz::Album>> albumList(kz::Library library, base::QueryParams params);
  base::Task<std::vector<kz::Album>> albumPage(kz::Library library, base::QueryParams params, std::int64_t offset);
  base::Task<std::vector<kz::Album>> albumListAcross(kz::LibraryFilter ids, base::QueryParams params);
  base::Task<std::optional<kz::Track>> song(std::string id);
  /// The answers of one request per library (with its folder parameter), in library order.
  base::Task<std::vector<base::Json>> askEach(std::vector<kz::Library> libraries, std::string method,
                                              base::QueryParams params);
  base::Task<std::vector<kz::Album>> recentAlbums(std::vector<kz::Library> libraries, std::string type, int limit);
  base::Task<std::vector<kz::Artist>> composersIn(kz::Library library);
  base::Task<bool> songsOf(kz::Library library, std::optional<std::int64_t> expected, kz::TrackPage page);
  base::Task<> songsByAlbum(kz::Library library, kz::TrackPage page);
  base::Task<> albumReader(std::shared_ptr<AlbumQueue> queue, kz::TrackPage page);
  base::Task<kz::SearchResults> searchIn(std::string query, int limit, kz::LibraryFilter libraryIds);
  base::Task<std::optional<base::Json>> artistWithName(std::string artistId);
  base::Task<std::vector<base::Json>> songsMatching(std::string artistId, std::string query, std::size_t limit);
  base::Task<std::vector<base::Json>> readSongSearch(std::shared_ptr<SongSearch> search, std::size_t limit);
  base::Task<std::optional<kz::Lyrics>> lyricsById(kz::Track track);
  base::Task<std::optional<kz::Lyrics>> lyricsByTitle(kz::Track track);
  base::Task<std::vector<base::Json>> bookmarksOf(std::vector<std::string> ids);
  base::Task<> appendToPlaylist(std::string playlistId, std::vector<std::string> trackIds, std::size_t from);
  base::Task<> rewritePlaylist(std::string playlistId, std::string itemId, std::optional<std::string> afterItemId);
  std::shared_ptr<base::FifoLock> playlistLock(const std::string& playlistId);

  base::Uri address_;
  std::string user_;
  std::string password_;
  std::optional<std::string> serverId_;
  std::shared_ptr<net::HttpClient> client_;
  mutable std::mt19937_64 random_;
  /// The one signature of cover URLs, drawn at construction.
  base::QueryParams coverAuth_;
  Mapper mapper_;

  std::vector<kz::Library> libraries_;
  std::string serverType_ = "Subsonic";
  bool navidrome_ = false;
  bool openSubsonic_ = false;
  std::optional<base::Task<bool>> songLyrics_;
  std::uint64_t songLyricsAttempt_ = 0;
  bool getLyricsUnsupported_ = false;
  std::unordered_map<std::string, kz::ItemKind> itemKinds_;
  std::unordered_map<std::string, std::string> itemLibraries_;
  std::optional<std::string> lastScrobbled_;
  std::map<std::string, std::shared_ptr<SongSearch>> songSearches_;
  /// One lock per playlist, so that one playlist's edits reach the server one after another.
  std::map<std::string, std::shared_ptr<base::FifoLock>> playlistLocks_;
  base::Broadcast<int> noChanges_;
};

}  // namespace backends::subsonic
