// The music-source contract: what every source of music answers, be it the user's folders, opened files, a
// server or the combined library over all of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "base/uri.hpp"
#include "kz_core/album.hpp"
#include "kz_core/album_edits.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/bytes.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/item_kind.hpp"
#include "kz_core/library.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/metadata_edit.hpp"
#include "kz_core/playback.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/search_results.hpp"
#include "kz_core/track.hpp"

namespace kz {

class CombinesSources;

/// The libraries an operation covers: a set of the source's own library ids, or none for every library.
using LibraryFilter = std::optional<std::set<std::string>>;

/// The albums on which an artist holds each credit role. A source answers the roles in `CreditRole` order; the
/// combined library may add a role that only values kept on this computer give after them, so the order is kept.
using CreditedAlbums = base::OrderedMap<CreditRole, AlbumList>;

/// How the saved entry of a connected server knows that server again. A member that is none leaves the saved value
/// as it is.
struct SavedServerFacts {
  /// The id the entry goes by, the same however the server's address was typed ("jellyfin:" and the server's id).
  std::optional<std::string> id;
  /// The server's own id, kept with the entry.
  std::optional<std::string> serverId;
  /// The name of the account signed in, which the entry shows while the server is away.
  std::optional<std::string> user;
};

/// How many albums `recentlyPlayed` and `recentlyAdded` answer unless a caller asks for another number.
inline constexpr int kRecentLimit = 20;

/// A music source. Every operation takes the source's own ids (the combined library strips its tags before it
/// calls, and tags the answers itself). Getters answer at once; everything else answers a task, which fails with
/// the source's own error (or `UnsupportedError`) when the source cannot do it.
///
/// A source implements the pure operations and overrides the others it offers. What it does not override keeps
/// the defaults here: a read of something the source does not have answers empty or none (no favourites, no
/// composers, no lyrics ...), because that is the truth about such a source; a write it cannot store fails with
/// `UnsupportedError`, never with a silent success. Optional abilities that only some sources have are the small
/// interfaces in backend_sides.hpp (`DeletesFiles`, `ReadsFileTags`, `LibraryChangeSource`, `ReadsTrackPages`,
/// `ServerSession` ...). What a caller needs to tell sources apart it asks here ("what it can do"), never by the
/// source's class.
///
/// Sources are `base::Object`s, made with `base::make`, used on the UI thread; a member coroutine keeps its
/// source alive until it ends.
class MusicBackend : public base::Object {
 public:
  // ---- who it is ----

  /// The source's stable id, kept across runs: "local", "opened", or a server kind's prefix and the server's
  /// identity (see ids.hpp). Kept values and per-source files are keyed by it.
  virtual std::string sourceId() const = 0;
  /// The source's name for the user ("Folders", "Home server").
  virtual std::string displayName() const = 0;
  /// The source's current libraries in its own order, possibly none.
  virtual std::vector<Library> libraries() const = 0;
  /// Connects and reads what the source needs before answering (a server's identity and libraries). The
  /// default has nothing to do.
  virtual base::Task<> load();

  // ---- what it can do ----

  /// Whether the source is reached without leaving the local network. Sources on this computer are; servers
  /// answer by their address.
  virtual bool isLocalConnection() const { return true; }
  /// Whether edits are written into the audio files' own tags.
  virtual bool writesTags() const { return false; }
  /// The codecs the source can transcode to, in its order of preference; empty when it cannot transcode.
  virtual std::vector<StreamCodec> transcodeCodecs() const { return {}; }
  virtual bool canMergeAlbums() const { return false; }
  virtual bool canFixMatch() const { return false; }
  virtual bool canSetBackground() const { return false; }
  virtual bool canRemoveBackground() const { return false; }
  virtual bool supportsPlaylistCovers() const { return false; }
  virtual bool listsComposers() const { return false; }
  /// Whether the source stores, or can remove, pictures of items of that kind.
  virtual bool canSetArtwork(ItemKind kind) const { return false; }
  virtual bool canRemoveArtwork(ItemKind kind) const { return false; }
  /// The fields the source itself stores for items of that kind; edits of other fields are kept elsewhere.
  virtual std::set<MetadataField> editableFields(ItemKind kind) const { return {}; }
  /// The sources this library combines, when it is a library over several (the combined library); null for a
  /// single source.
  virtual const CombinesSources* combinedSources() const { return nullptr; }

  // ---- where it is ----

  /// The base address at which a server's source reaches its server; none for sources on this computer.
  virtual std::optional<base::Uri> serverAddress() const { return std::nullopt; }
  /// Where to ask whether the source can be reached, when its stream addresses lead somewhere that always answers
  /// (a relay on this computer); none when a stream's own address tells.
  virtual std::optional<std::string> probeAddress() const { return std::nullopt; }
  /// The name of the user the source is signed in as, when the source tells it; empty otherwise.
  virtual std::string userName() const { return {}; }
  /// Shows the name the user gave the source in place of its own; none shows its own again. Only servers take
  /// such a name: the other sources keep their own.
  virtual void setLabel(std::optional<std::string> label) {}
  /// What the saved entry of a server keeps of it once it is connected; nothing for sources on this computer.
  virtual SavedServerFacts savedFacts() const { return {}; }

  // ---- the catalogue ----

  virtual base::Task<AlbumList> albums(LibraryFilter libraryIds) = 0;
  virtual base::Task<ArtistList> artists(LibraryFilter libraryIds) = 0;
  virtual base::Task<TrackList> tracks(LibraryFilter libraryIds) = 0;
  /// Composers as artists; none unless the source `listsComposers`.
  virtual base::Task<ArtistList> composers(LibraryFilter libraryIds);
  virtual base::Task<AlbumList> favoriteAlbums(LibraryFilter libraryIds);
  virtual base::Task<ArtistList> favoriteArtists(LibraryFilter libraryIds);
  virtual base::Task<TrackList> favoriteTracks(LibraryFilter libraryIds);
  /// Each genre with the libraries (the source's ids) that use it.
  virtual base::Task<GenreList> genres(LibraryFilter libraryIds);
  virtual base::Task<AlbumList> albumsForGenre(std::string genre, LibraryFilter libraryIds);
  /// The number of tracks.
  virtual base::Task<std::int64_t> trackTotal(LibraryFilter libraryIds);
  /// At most `limit` albums, most recently played first.
  virtual base::Task<AlbumList> recentlyPlayed(LibraryFilter libraryIds, int limit);
  /// At most `limit` albums, newest first, each with its added time when known.
  virtual base::Task<AlbumList> recentlyAdded(LibraryFilter libraryIds, int limit);
  /// Up to `limit` tracks in random order.
  virtual base::Task<TrackList> randomTracks(LibraryFilter libraryIds, int limit);
  /// Candidate tracks for a radio of that seed.
  virtual base::Task<TrackList> radioTracks(RadioSeed seed, LibraryFilter libraryIds, int limit);
  /// Items matching the query, with the source's ids and their libraries.
  virtual base::Task<SearchResults> search(std::string query, int limit, LibraryFilter libraryIds) = 0;

  // ---- single items ----

  virtual base::Task<std::optional<Album>> album(std::string albumId) = 0;
  /// The album's tracks in album order.
  virtual base::Task<TrackList> tracksForAlbum(std::string albumId) = 0;
  /// The albums whose album artist is that artist.
  virtual base::Task<AlbumList> albumsForArtist(std::string artistId);
  /// The artist's tracks in the source's order.
  virtual base::Task<TrackList> tracksForArtist(std::string artistId);
  /// The albums the artist appears on without being their album artist.
  virtual base::Task<AlbumList> appearsOn(std::string artistId);
  /// The albums on which the artist holds each credit role, in role order.
  virtual base::Task<CreditedAlbums> creditedOn(std::string artistId);
  /// The source's artist of that name in that library, or none.
  virtual base::Task<std::optional<Artist>> artistNamed(std::string name, Library library);
  /// The tracks the source knows among the ids, in any order; unknown ids are left out.
  virtual base::Task<TrackList> tracksById(std::vector<std::string> trackIds) = 0;
  /// Those of the ids that no longer exist. The default asks `tracksById` and answers the ids it left out.
  virtual base::Task<std::set<std::string>> tracksGone(std::vector<std::string> trackIds);
  /// The source's own lyrics of the track, or none.
  virtual base::Task<std::optional<Lyrics>> lyrics(Track track);

  // ---- addresses ----

  /// The playable URI of the track: a file path, or a stream address at that quality. Answered at once.
  virtual std::string streamUri(const Track& track, StreamQuality quality, std::optional<StreamCodec> codec) const = 0;
  /// The codec a stream of the track at that quality is transcoded to, or none for the file unchanged. The
  /// default never transcodes, like `transcodeCodecs`.
  virtual std::optional<StreamCodec> transcodeFor(const Track& track, std::optional<StreamCodec> codec,
                                                  StreamQuality quality) const {
    return std::nullopt;
  }
  /// The URI of a picture of the source at about that size in pixels, or none.
  virtual std::optional<std::string> imageUri(const std::string& imageId, int size) const { return std::nullopt; }
  /// The URI of an artist's background picture at about that width, or none.
  virtual std::optional<std::string> backgroundUri(const std::string& imageId, int width) const { return std::nullopt; }

  // ---- playlists ----

  /// The source's playlists; none for a source that keeps no playlists.
  virtual base::Task<PlaylistList> playlists();
  /// The entries in playlist order.
  virtual base::Task<PlaylistItemList> playlistItems(std::string playlistId);
  /// Makes a playlist of the tracks with the description, or none. A source that keeps descriptions stores the
  /// description with the playlist in one step, so that no playlist is ever there without it; one that cannot leaves
  /// it out, and the playlist it answers shows so (its summary is not the one given): the caller writes it after.
  virtual base::Task<Playlist> createPlaylist(std::string title, std::vector<std::string> trackIds,
                                              std::optional<std::string> summary);
  virtual base::Task<> renamePlaylist(std::string playlistId, std::string title, std::optional<std::string> summary);
  virtual base::Task<> deletePlaylist(std::string playlistId);
  virtual base::Task<> addToPlaylist(std::string playlistId, std::vector<std::string> trackIds);
  virtual base::Task<> removeFromPlaylist(std::string playlistId, std::string itemId);
  /// Moves an entry after another one, or to the front when `afterItemId` is none.
  virtual base::Task<> movePlaylistItem(std::string playlistId, std::string itemId,
                                        std::optional<std::string> afterItemId);
  virtual base::Task<> setPlaylistCover(std::string playlistId, Bytes image);

  // ---- edits ----

  /// Sets an item's rating (0 to 10) and answers the rating the source stored.
  virtual base::Task<double> setRating(std::string itemId, double rating);
  /// Completes when the source has stored the change.
  virtual base::Task<> updateMetadata(MetadataEdit edit);
  virtual base::Task<> updateArtwork(ArtworkEdit edit);
  virtual base::Task<> updateBackground(ArtworkEdit edit);
  /// The id of a background picture the source can find for the artist, or none.
  virtual base::Task<std::optional<std::string>> findBackground(std::string artistId);
  /// Merges the other albums into `albumId`.
  virtual base::Task<AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds);
  /// Catalogue entries that may be the right match for the album, searched by title and artist when given.
  virtual base::Task<std::vector<AlbumMatch>> albumMatches(std::string albumId, std::optional<std::string> title,
                                                           std::optional<std::string> artist);
  /// Applies the match; false when the source applied it but the album stayed where it was (under its old artist)
  /// for as long as the source waited, true otherwise.
  virtual base::Task<bool> fixAlbumMatch(std::string albumId, AlbumMatch match);

  // ---- telling the source ----

  /// Tells the source about a play. A source that takes no play reports has nothing to do.
  virtual base::Task<> reportPlayback(Track track, PlaybackState state, std::chrono::milliseconds position);
  /// Where the source says the book of these tracks was left, or none.
  virtual base::Task<std::optional<RemotePlace>> bookPlace(std::vector<Track> tracks);
  /// Stores the current track's index in the book's tracks and the position in it. A source that keeps no book
  /// places has nothing to store (its `bookPlace` stays none; places are kept on this computer regardless).
  virtual base::Task<> keepBookPlace(std::vector<Track> tracks, int index, std::chrono::milliseconds position);

 protected:
  /// Fails with `UnsupportedError` "<display name> can't <action>", such as "Folders can't merge albums".
  [[noreturn]] void unsupported(std::string_view action) const;
};

}  // namespace kz
