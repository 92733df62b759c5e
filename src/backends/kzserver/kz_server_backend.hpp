// The music source of one signed-in device on a KZ Server: its lifecycle (the capabilities, the key check, the
// signed-in person and the libraries), the catalogue in the model's own JSON forms, tag edits written by the server,
// deleting and restoring files, audio and pictures through the loopback relay, and the server's change events.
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
#include <vector>

#include "backends/kzserver/access_template.hpp"
#include "backends/kzserver/door.hpp"
#include "backends/kzserver/loopback.hpp"
#include "backends/kzserver/people.hpp"
#include "backends/kzserver/requests.hpp"
#include "backends/kzserver/rule_choices.hpp"
#include "backends/kzserver/server_key.hpp"
#include "backends/remote/user_label.hpp"
#include "base/json_fwd.hpp"
#include "base/uri.hpp"
#include "core/server_socket_changes.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"

namespace backends::kzserver {

/// How often the library watcher asks for the change mark.
inline constexpr std::chrono::seconds kKzChangeCheckInterval{600};
/// Catalogue pages, track pages, ids per track request and entries per tag edit.
inline constexpr int kKzListPage = 1000;
inline constexpr int kKzTrackPage = 500;
inline constexpr std::size_t kKzIdsPerRequest = 500;
inline constexpr std::size_t kKzEditsPerRequest = 500;

/// One answer of the shared state's changes since a revision.
struct KzStatePage {
  std::vector<base::Json> items;
  bool more = false;
  std::int64_t rev = 0;
};

/// Made on the UI thread and used there, in a shared_ptr (base::make). Many requests may be in flight at once.
class KzServerBackend : public kz::MusicBackend,
                        public kz::DeletesFiles,
                        public kz::LibraryChangeSource,
                        public kz::ReadsTrackPages,
                        public kz::StoresSrt,
                        public kz::ServerSession,
                        public remote::UserLabel {
 public:
  struct Options {
    /// The relay its audio and pictures go through; the program's one relay when none.
    std::shared_ptr<KzLoopback> loopback;
  };

  /// Sends nothing. `key` is the saved key (none: learnt at the first handshake); `serverId` the saved server's own
  /// id; `idByKey` whether the source id is formed from the key; `token` the sign-in token, or the setup code on a
  /// server without accounts, already trimmed.
  KzServerBackend(std::optional<std::string> key, std::optional<std::string> serverId, std::string base, bool idByKey,
                  std::string token, Options options);
  KzServerBackend(std::optional<std::string> key, std::optional<std::string> serverId, std::string base, bool idByKey,
                  std::string token)
      : KzServerBackend(std::move(key), std::move(serverId), std::move(base), idByKey, std::move(token), Options{}) {}
  ~KzServerBackend() override;

  // ---- identity and state ----

  /// "kzserver:" and the key.
  static std::string sourceIdOf(const std::string& key);
  /// Whether a saved source id names the server by its key: none, or "kzserver:" and 64 lower-case hex digits.
  static bool byKey(const std::optional<std::string>& sourceId);
  /// The id the saved entry of the server at that address goes by: "kzserver:", the host in lower case, ":" and
  /// the port.
  static std::string savedIdOf(const base::Uri& address);

  const std::string& baseUri() const { return requests_->base(); }
  const std::string& token() const override { return requests_->token(); }
  const std::shared_ptr<KzServerKey>& key() const { return requests_->key(); }
  const std::optional<std::string>& serverId() const { return serverId_; }
  const std::optional<KzMe>& me() const { return me_; }
  bool needsOwner() const { return needsOwner_; }
  bool setUp() const { return setUp_; }
  const std::set<std::string>& features() const { return features_; }
  const std::map<std::string, std::int64_t>& trackCounts() const { return trackCounts_; }
  /// This source's entry in the relay ("http://127.0.0.1:PORT/kz/NAME/"); none until loading opened it.
  const std::optional<std::string>& relayUri() const { return relayUri_; }
  /// What names the source's relay entry: the server id, else the base's host and port.
  std::string filesName() const;
  /// The person may delete files: the server takes deletions and the person is its owner.
  bool deletesFiles() const;
  /// The person may edit tags: the server takes edits, and the person is the owner or may write.
  bool editsTags() const;

  /// Set by the owner: stores a renewed token.
  std::function<void(const std::string&)> onTokenRenewed;
  void followRenewedTokens(std::function<void(const std::string&)> renewed) override {
    onTokenRenewed = std::move(renewed);
  }

  /// Re-reads the libraries, and the person first when `askMe` and the server tells access.
  base::Task<> refreshLibraries(bool askMe = true);
  /// Ends this device's token on the server; nothing is sent before the person is known.
  base::Task<> signOut() override;
  /// Releases the relay entry (not awaited) and the client; nothing may be sent afterwards.
  void close() override;

  /// Stores synced lyrics as an .srt file beside the track: the file's name, or none when nothing was stored.
  /// Never fails.
  base::Task<std::optional<std::string>> sendSrt(std::string trackId, std::string srt) override;
  /// Asks the server to rescan each library, one after another; the first failure stops the rest.
  base::Task<> scanNow();
  /// Changes the signed-in person's name; the answer becomes `me`.
  base::Task<> rename(std::string name);

  // ---- administration ----

  /// The access templates kept on the server, in its order.
  base::Task<std::vector<KzAccessTemplate>> accessTemplates();
  /// Keeps `access` under the name (trimmed) as a new template; the template the server made.
  base::Task<KzAccessTemplate> makeAccessTemplate(std::string name, KzAccess access);
  /// Overwrites a template's access; the template as the server now has it.
  base::Task<KzAccessTemplate> updateAccessTemplate(std::string id, KzAccess access);
  base::Task<> deleteAccessTemplate(std::string id);
  /// The items of that kind matching the text, for a rule: genres and playlists from the server's whole lists,
  /// artists, albums and tracks from its search (none for a blank text, nothing sent).
  base::Task<std::vector<KzRuleChoice>> ruleChoices(KzRuleKind kind, std::string text);

  /// The items of a family of shared state ("turned-off") changed since the revision.
  base::Task<KzStatePage> stateSince(std::string family, std::int64_t revision);
  /// Sends changes of shared state; the revision the server is at afterwards.
  base::Task<std::int64_t> stateBatch(std::vector<base::Json> operations);

  // ---- administration (the owner's, but for pairing) ----

  /// The accounts, in the server's order.
  base::Task<std::vector<KzUser>> users();
  /// The invite codes, used or not, in the server's order.
  base::Task<std::vector<KzInvite>> invites();
  base::Task<> deleteInvite(std::string inviteId);
  /// What the code now allows, as the server took it.
  base::Task<KzAccess> setInviteAccess(std::string inviteId, KzAccess access);
  /// Takes the account away; every device signed in as it is signed out.
  base::Task<> removeUser(std::string userId);
  base::Task<KzAccess> setUserAccess(std::string userId, KzAccess access);
  base::Task<KzResetCode> makeResetCode(std::string userId);
  /// The statement an owner agrees to before making a code, read through this source's client.
  base::Task<KzRights> rights();
  /// A new invite code. A blank `forName` is left out, and the access is sent only to a server that takes it.
  base::Task<KzInvite> makeInvite(KzAccess access, std::string forName, KzCodeLasts lasts, std::int64_t rightsVersion);
  /// A one-time link that signs another device in as this person.
  base::Task<KzPairingOffer> offerPairing();
  /// Signed in, and the server makes pairing links.
  bool pairs() const;

  /// The events socket's address: the base with "v1/events" and the scheme wss.
  std::string eventsUri() const;
  /// A new client for the events socket, trusting only this server's key.
  std::shared_ptr<net::HttpClient> eventsClient() const { return KzPinnedClient::pinned(key()); }
  /// Connects the events socket with the headers current at each connection, so that a renewed token is sent.
  core::SocketConnect eventsConnect() const;
  /// The headers the events socket opens with, kept current by renewals.
  const net::Headers& socketHeaders() { return requests_->socketHeaders(); }

  // ---- MusicBackend ----
  std::string sourceId() const override;
  std::string displayName() const override;
  std::vector<kz::Library> libraries() const override { return libraries_; }
  base::Task<> load() override;

  bool isLocalConnection() const override;
  std::optional<base::Uri> serverAddress() const override { return base::Uri::parse(baseUri()); }
  /// Its streams go through the relay on this computer, which always answers: the server itself is asked.
  std::optional<std::string> probeAddress() const override { return baseUri(); }
  void setLabel(std::optional<std::string> label) override { UserLabel::setLabel(std::move(label)); }
  /// The saved entry keeps the server's id and, once the person is known, their name.
  kz::SavedServerFacts savedFacts() const override;
  bool writesTags() const override { return editsTags(); }
  std::set<kz::MetadataField> editableFields(kz::ItemKind kind) const override;

  base::Task<kz::AlbumList> albums(kz::LibraryFilter libraryIds) override;
  base::Task<kz::ArtistList> artists(kz::LibraryFilter libraryIds) override;
  base::Task<kz::TrackList> tracks(kz::LibraryFilter libraryIds) override;
  base::Task<kz::GenreList> genres(kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) override;
  base::Task<std::int64_t> trackTotal(kz::LibraryFilter libraryIds) override;
  base::Task<kz::AlbumList> recentlyAdded(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter libraryIds, int limit) override;
  base::Task<kz::SearchResults> search(std::string query, int limit, kz::LibraryFilter libraryIds) override;

  base::Task<std::optional<kz::Album>> album(std::string albumId) override;
  base::Task<kz::TrackList> tracksForAlbum(std::string albumId) override;
  base::Task<kz::AlbumList> albumsForArtist(std::string artistId) override;
  base::Task<kz::TrackList> tracksForArtist(std::string artistId) override;
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library) override;
  base::Task<kz::TrackList> tracksById(std::vector<std::string> trackIds) override;
  base::Task<std::set<std::string>> tracksGone(std::vector<std::string> trackIds) override;

  std::string streamUri(const kz::Track& track, kz::StreamQuality quality,
                        std::optional<kz::StreamCodec> codec) const override;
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

  // ---- DeletesFiles ----
  base::Task<kz::FilesDeleted> deleteFiles(std::vector<std::string> trackIds, std::chrono::milliseconds hold) override;
  base::Task<kz::FilesRestored> restoreFiles(std::vector<std::string> trackIds) override;
  std::string deletedFilesGo() const override { return "from the server, for every device"; }
  bool canDeleteFile(const kz::Track&) const override { return deletesFiles(); }

  // ---- LibraryChangeSource ----
  /// Opens the events socket while listened to, when the server sends events, the key is known and the person
  /// is signed in; otherwise changes come from the mark alone.
  base::Subscription pushedChanges(std::function<void()> onChange) override;
  /// Each library's id and track count, "a:10,b:3"; none when the libraries cannot be read.
  base::Task<std::optional<std::string>> changeMark() override;
  std::chrono::milliseconds changeCheckInterval() const override { return kKzChangeCheckInterval; }

  // ---- ReadsTrackPages ----
  base::Task<> readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page,
                          std::optional<std::int64_t> expected) override;

 private:
  /// Every page of a list of model objects under `path`, `kKzListPage` at a time.
  base::Task<std::vector<base::Json>> allPages(std::string path, base::QueryParams query);
  base::Task<kz::AlbumList> allAlbums(base::QueryParams query);
  /// The tracks the libraries' counts give for those libraries (all without a filter).
  std::int64_t countedTracks(const kz::LibraryFilter& libraryIds) const;
  /// The address of a file of the server: through the relay once its entry is open, else straight.
  std::string fileUri(const std::string& path, const base::QueryParams& query) const;
  base::Task<> openRelayEntry();
  /// The tag edit entries of a track or album edit.
  base::Task<std::vector<base::Json>> editEntries(kz::MetadataEdit edit);
  base::Task<std::optional<std::string>> storeSrt(std::string trackId, std::string srt);

  std::optional<std::string> serverId_;
  bool idByKey_ = false;
  std::shared_ptr<KzRequests> requests_;
  std::shared_ptr<KzLoopback> loopback_;
  std::optional<std::string> relayUri_;
  std::optional<int> relayTicket_;
  std::mt19937_64 random_;
  std::string name_ = "KZ Server";
  std::set<std::string> features_;
  bool setUp_ = true;
  std::optional<KzMe> me_;
  bool needsOwner_ = false;
  std::vector<kz::Library> libraries_;
  std::map<std::string, std::int64_t> trackCounts_;
};

/// The library filter as the server takes it: the ids joined by ","; none leaves "library" out.
void addLibraryFilter(base::QueryParams& query, const kz::LibraryFilter& libraryIds);

/// The sentence for the entries of a tag edit that the server did not write: their codes and how many were sent.
std::string failedMessage(const std::vector<std::string>& codes, std::size_t total);

/// The change mark of a libraries answer: "id:trackCount" of each, joined by ","; fails for another shape.
std::string kzChangeMarkOf(const base::Json& libraries);

/// Whether an events message is a change of the library: "library.changed" or "reset".
bool kzLibraryEvent(const base::Json* message);

}  // namespace backends::kzserver
