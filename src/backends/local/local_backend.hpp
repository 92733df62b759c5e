// The music source over the user's own folders: each folder is one library of library.db, scanned one at a time
// in background workers, watched for changes, read back as records, and edited in place.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backends/local/deletions.hpp"
#include "backends/local/folder_watches.hpp"
#include "backends/local/rebuild_chain.hpp"
#include "backends/local/scan_queue.hpp"
#include "backends/local/tag_writes.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/local/kept_rows.hpp"
#include "kz_core/local/local_db.hpp"
#include "kz_core/local/local_lyrics.hpp"
#include "kz_core/local/local_reads.hpp"
#include "kz_core/local/tag_changes.hpp"
#include "kz_core/music_backend.hpp"

namespace backends::local {

/// The database path that keeps the library in memory: reads and rebuilds then stay on the main connection.
inline constexpr std::string_view kInMemory = ":memory:";
/// Libraries with more tracks than this are removed by a background worker, and hidden at once.
inline constexpr std::int64_t kBigLibrary = 2000;
/// Rows from an older tag reading than this are read again by a refresh pass.
inline constexpr int kCurrentReader = 16;
/// How many ids one lookup statement asks for.
inline constexpr std::size_t kIdsPerStatement = 500;
class HeldPicture;
class PictureHolds;

/// A write attempted after the source was closed.
class ClosedError : public base::UserError {
 public:
  using UserError::UserError;
};

/// UI thread only. Made by `open`; lives in a shared_ptr. The scan queue, the folder watches, the tag-write queue, the
/// deleted files held for undo and the chain of rebuilds are parts of it, each with its own state.
class LocalBackend : public kz::MusicBackend, public kz::DeletesFiles, public base::ChangeNotifier {
 public:
  using SignIn = std::function<base::Task<>(std::string)>;
  using LetGo = TagWrites::LetGo;
  using QueueEntry = ScanQueue::Entry;

  /// Use `open`.
  LocalBackend(kz::local::LocalDb db, std::string dbPath, std::string artFolder);
  ~LocalBackend() override;

  /// Makes the folders, opens and migrates the database, drops rows of libraries that are gone and reads the
  /// libraries. The source is not resumed: it watches nothing until `resume`.
  static base::Task<std::shared_ptr<LocalBackend>> open(std::string artFolder, std::string dbPath);

  /// Starts watching and queues the scans the libraries need; completes when those scans have drained.
  base::Task<> resume();
  /// Closes the main connection and stops timers, watchers and notifications. Writes afterwards do nothing or fail.
  void dispose();
  bool closed() const { return closed_; }

  // ---- folders ----

  base::Task<kz::Library> addFolder(std::string path);
  base::Task<> removeFolder(std::string libraryId);
  base::Task<> renameFolder(std::string libraryId, std::string name);
  void reloadLibraries();
  /// The last component of the path, or the whole path when that is empty.
  static std::string folderName(const std::string& path);
  std::optional<std::string> pathForLibrary(const std::string& libraryId) const;
  std::int64_t trackCountFor(const std::string& libraryId);
  void setSignIn(SignIn signIn) { signIn_ = std::move(signIn); }
  const SignIn& signIn() const { return signIn_; }
  /// Signs in to the share that holds the library's folder, when there is a sign-in; a failure becomes the folder's
  /// error. Answers whether the folder is there to be read.
  base::Task<bool> signInToFolder(std::string libraryId);
  /// The library whose folder holds that path, if any.
  std::optional<std::string> libraryHolding(const std::string& path) const;
  /// Whether the library's rows are being removed in the background.
  bool removing(const std::string& libraryId) const { return removing_.contains(libraryId); }
  /// The lyrics reads of the folders' files (made on first use); told to forget a file when its .lrc changes.
  std::shared_ptr<kz::local::LyricsReads> lyricsReads() {
    if (!lyricsReads_) lyricsReads_ = base::make<kz::local::LyricsReads>();
    return lyricsReads_;
  }

  // ---- scans, through the scan queue ----

  base::Task<> rescanAll() { return scans_->rescanAll(); }
  base::Task<> rescanFolder(std::string libraryId) {
    scans_->enqueueWhole(libraryId);
    return scans_->run();
  }
  void enqueue(const std::string& libraryId, std::optional<std::vector<std::string>> paths) {
    scans_->enqueue(libraryId, std::move(paths));
  }
  base::Task<> run() { return scans_->run(); }
  const std::vector<QueueEntry>& queue() const { return scans_->queue(); }

  // ---- what the screens show ----

  bool scanning() const { return scans_->scanning(); }
  bool updating() const { return scans_->updating(); }
  const std::optional<std::string>& scanName() const { return scans_->scanName(); }
  const std::optional<std::string>& scanLibraryId() const { return scans_->scanLibraryId(); }
  std::int64_t filesSeen() const { return scans_->filesSeen(); }
  std::int64_t filesChanged() const { return scans_->filesChanged(); }
  const std::optional<std::string>& scanError() const { return scans_->scanError(); }
  const std::map<std::string, std::string>& folderErrors() const { return scans_->folderErrors(); }
  /// A word for the whole library when the system's limit on watches has left folders unwatched.
  const std::optional<std::string>& watchNote() const { return watches_->watchNote(); }
  std::int64_t contentVersion() const { return scans_->contentVersion(); }
  /// Grows at the end of every drain of the scan queue and whenever a library's rows have been removed.
  std::int64_t revision() const { return revision_; }
  void revise() { ++revision_; }

  // ---- its parts ----

  ScanQueue& scans() { return *scans_; }
  /// The rows scans removed for files that went away, waiting for the files to come back; shared with the scans.
  const std::shared_ptr<kz::local::KeptRows>& keptRows() const { return keptRows_; }
  FolderWatches& watches() { return *watches_; }
  TagWrites& tagWrites() { return *tagWrites_; }
  Deletions& deletions() { return *deletions_; }
  RebuildChain& rebuilds() { return *rebuilds_; }
  void setLetGo(LetGo letGo) { tagWrites_->setLetGo(std::move(letGo)); }

  // ---- rebuilds ----

  /// Rebuilds the artists, albums and credits of every library, as one task of the chain.
  base::Task<> rebuildAll();
  /// Waits until no rebuild is pending; answers whether the source is still open.
  base::Task<bool> writable();

  // ---- edits ----

  std::set<kz::MetadataField> editableFields(kz::ItemKind kind) const override;
  base::Task<> updateMetadata(kz::MetadataEdit edit) override;
  base::Task<double> setRating(std::string itemId, double rating) override;
  base::Task<> reportPlayback(kz::Track track, kz::PlaybackState state, std::chrono::milliseconds position) override;

  // ---- artwork, backgrounds and merging ----

  bool canMergeAlbums() const override { return true; }
  bool canSetBackground() const override { return true; }
  bool canRemoveBackground() const override { return true; }
  bool canSetArtwork(kz::ItemKind kind) const override { return kind != kz::ItemKind::track; }
  bool canRemoveArtwork(kz::ItemKind kind) const override { return kind != kz::ItemKind::track; }
  base::Task<> updateArtwork(kz::ArtworkEdit edit) override;
  base::Task<> updateBackground(kz::ArtworkEdit edit) override;
  /// A background picture beside the artist's music: fanart, backdrop or background in the artist's folder.
  base::Task<std::optional<std::string>> findBackground(std::string artistId) override;
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds) override;
  base::Task<std::vector<kz::AlbumMatch>> albumMatches(std::string albumId, std::optional<std::string> title,
                                                       std::optional<std::string> artist) override;

  /// Further tags of a change map: the year, track and disc numbers, conductors, lyricists, grouping, disc subtitle,
  /// original year, moods, comment, bpm, release type and label, each only when the map holds it; a cleared number
  /// is 0, which removes it.
  static kz::local::TagChanges moreTagsOf(const kz::MetadataChanges& changes);
  /// Series and series part.
  static kz::local::TagChanges bookTagsOf(const kz::MetadataChanges& changes);
  /// The composer names of a change map: the composer list, else the narrator text, split into names.
  static std::optional<std::vector<std::string>> composersIn(const kz::MetadataChanges& changes);

  // ---- deleting files ----

  /// Every file is held for `kHoldTime`, whatever is asked.
  base::Task<kz::FilesDeleted> deleteFiles(std::vector<std::string> trackIds, std::chrono::milliseconds hold) override {
    return deletions_->deleteFiles(std::move(trackIds));
  }
  base::Task<kz::FilesRestored> restoreFiles(std::vector<std::string> trackIds) override {
    return deletions_->restoreFiles(std::move(trackIds));
  }
  std::string deletedFilesGo() const override { return "to the Recycle Bin"; }
  /// Tracks of this source whose file lies inside one of its folders.
  bool canDeleteFile(const kz::Track& track) const override;

  // ---- MusicBackend ----

  std::string sourceId() const override { return "local"; }
  std::string displayName() const override { return "Local folders"; }
  std::vector<kz::Library> libraries() const override { return libraries_; }
  bool writesTags() const override { return true; }
  bool listsComposers() const override { return true; }
  bool supportsPlaylistCovers() const override { return true; }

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

  /// The main connection, for the parts of this source that write on the UI thread.
  kz::local::LocalDb& db() { return main(); }
  const std::string& databasePath() const { return dbPath_; }
  const std::string& artFolder() const { return artFolder_; }
  /// Tells the listeners, unless the source is closed.
  void notify() const {
    if (!closed_) notifyListeners();
  }

 private:
  using Reader = kz::local::LocalReads;

  bool inMemory() const { return dbPath_ == kInMemory; }
  /// The main connection; fails with `ClosedError` once the source is closed.
  kz::local::LocalDb& main() {
    if (closed_) throw ClosedError("The folders are closed");
    return db_;
  }
  kz::local::LocalReads reads() { return kz::local::LocalReads(main(), libraries_); }
  /// Runs `fn` on a LocalReads: in a worker with its own read-only connection inside one read transaction, or on
  /// the main connection for a database in memory.
  template <class F>
  auto read(F fn) -> base::Task<decltype(fn(std::declval<Reader&>()))>;
  /// The same with the connection itself.
  template <class F>
  auto readDb(F fn) -> base::Task<decltype(fn(std::declval<kz::local::LocalDb&>()))>;
  /// Waits for quiet, then runs the action unless the source was closed meanwhile.
  base::Task<> whenQuiet(std::function<base::Task<>()> action);
  base::Task<> rebuildNow();

  base::Task<> dropFolder(std::string libraryId);
  base::Task<> removeBig(std::string libraryId, std::optional<base::Task<>> scan);
  void folderDropped(const std::string& libraryId);

  /// Writes a chosen picture into the art folder, held until the edit lets it go (see chosen_pictures.hpp).
  HeldPicture cacheArt(const kz::Bytes& image);
  /// Whether an album, track or artist row names the picture.
  bool pictureNamed(const std::string& path);
  /// Removes the chosen pictures among `paths` that no row names any more.
  void dropUnusedArt(const std::vector<std::string>& paths);
  /// Removes the chosen pictures that no row names, which a process ended between a picture and its rows left.
  base::Task<> dropUnnamedPictures();
  /// Removes the pictures of playlists that are gone, which a process ended between a playlist's delete and its
  /// picture's left behind.
  base::Task<> dropPicturesOfGonePlaylists();
  base::Task<std::optional<std::string>> lookForBackground(std::string artistId);

  /// Lets the loop run after every `kRowsPerTransaction` rows an edit has read before its writes; answers whether
  /// the source is still open.
  base::Task<bool> breathe(std::size_t read);
  base::Task<> editTracks(kz::MetadataEdit edit);
  /// Rebuilds every library; an album or artist of these tracks that the rebuild renamed keeps what it was given.
  base::Task<> rebuildCarrying(std::vector<std::int64_t> tracks);
  /// The end of every edit: its files written as one batch (none when reading its rows failed), the rebuild when
  /// `rebuild` asks for it (after a failure only when rows changed), then the failure that stopped the edit, if any,
  /// is raised. Answers whether the source is still open.
  base::Task<bool> endEdit(std::vector<TagWrites::FileWrite> writes, std::exception_ptr failure, bool rebuild);
  base::Task<> editAlbums(kz::MetadataEdit edit);
  base::Task<> editArtists(kz::MetadataEdit edit);
  void setCredits(std::int64_t trackRow, kz::CreditRole role, const std::vector<std::string>& names);
  void mirrorBookTags(std::int64_t trackRow, const kz::MetadataChanges& changes);
  void mirrorMoreTags(std::int64_t trackRow, const kz::MetadataChanges& changes);

  kz::local::LocalDb db_;
  std::string dbPath_;
  std::string artFolder_;
  std::shared_ptr<PictureHolds> pictureHolds_;
  std::vector<kz::Library> libraries_;
  std::map<std::string, std::string> paths_;
  std::set<std::string> removing_;
  std::int64_t revision_ = 0;
  bool closed_ = false;
  SignIn signIn_;
  std::shared_ptr<kz::local::LyricsReads> lyricsReads_;

  // Backgrounds found beside the music, by artist id; emptied when the revision moves or a rebuild ends.
  std::map<std::string, std::optional<std::string>> backgrounds_;
  std::optional<std::int64_t> backgroundsRevision_;
  std::int64_t rebuildCount_ = 0;

  // The track whose play was counted, until it stops: one play counts once.
  std::optional<std::string> countedTrackId_;

  std::shared_ptr<kz::local::KeptRows> keptRows_ = std::make_shared<kz::local::KeptRows>();
  std::unique_ptr<ScanQueue> scans_;
  std::unique_ptr<FolderWatches> watches_;
  std::unique_ptr<TagWrites> tagWrites_;
  std::unique_ptr<Deletions> deletions_;
  std::shared_ptr<RebuildChain> rebuilds_ = base::make<RebuildChain>();
};

}  // namespace backends::local
