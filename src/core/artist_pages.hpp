// What an artist page shows: an artist's tracks, albums, credits and appearances, joined from its own source, from
// every artist the user split into names of which it is one, from the servers' artists indexes (which know artists
// met only in tags and credits) and from the values kept on this computer; and finding an artist by name.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/object.hpp"
#include "core/artist_indexes.hpp"
#include "core/combined_core.hpp"
#include "core/indexed_artists.hpp"
#include "core/kept_snapshots.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

class ArtistPages : public base::Object {
 public:
  /// The combined library, through which albums of kept tracks are read.
  void setCombined(std::weak_ptr<kz::MusicBackend> combined) { combined_ = std::move(combined); }

  ArtistPages(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
              std::shared_ptr<ArtistIndexes> indexes)
      : core_(std::move(core)), snapshots_(std::move(snapshots)), indexes_(std::move(indexes)) {}

  base::Task<kz::TrackList> tracksForArtist(std::string artistId);
  base::Task<kz::AlbumList> albumsForArtist(std::string artistId);
  /// Roles in the order of `CreditRole`, each with at least one album; a role that only kept values give follows
  /// those the sources gave.
  base::Task<kz::CreditedAlbums> creditedOn(std::string artistId);
  base::Task<kz::AlbumList> appearsOn(std::string artistId);
  /// A split part of that name first, then the owning source's artist, the server's index, a made-up artist with
  /// kept values, and last a person only kept credits name; none otherwise.
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library);

  /// The artist itself, then every split artist that names it as a part.
  std::vector<std::string> namesOfPage(const std::string& artistId) const;

 private:
  using Credits = std::map<kz::CreditRole, std::vector<kz::Album>>;
  /// One album of an indexed artist, with the artist's credit on it.
  using IndexedAlbumCredit = std::pair<kz::Album, AlbumCredit>;

  /// The tracks the index gives for a name, checked against kept values on behalf of `credited` (default: the
  /// indexed artist), sorted by year, album, disc and number.
  base::Task<kz::TrackList> indexedTracks(std::string artistId, std::optional<std::string> credited);
  /// The index's credits of a made-up name added to what its sources said.
  base::Task<Credits> withIndexedCredits(std::string name, Credits credits);
  /// The credits that kept composers, conductors and lyricists give the artist, after the others.
  base::Task<kz::CreditedAlbums> withKeptCredits(std::string artistId, kz::CreditedAlbums credits);
  /// A name's appearances with those the index knows of, as far as kept values leave them standing.
  base::Task<std::vector<kz::Album>> withIndexedAppearances(std::string name, std::vector<kz::Album> albums,
                                                            std::string artistId);
  /// The appearances without albums kept values moved to the artist, with those kept track artists add.
  base::Task<std::vector<kz::Album>> withKeptAppearances(std::string artistId, std::vector<kz::Album> albums);
  /// The indexed artist's albums, made combined, whose credit passes the test.
  std::vector<IndexedAlbumCredit> indexedAlbums(const IndexedWho& who,
                                                const std::function<bool(const AlbumCredit&)>& test) const;

  std::shared_ptr<CombinedCore> core_;
  std::shared_ptr<KeptSnapshots> snapshots_;
  std::shared_ptr<ArtistIndexes> indexes_;
  std::weak_ptr<kz::MusicBackend> combined_;
};

/// Whether the track names the artist by id or by name among its artists, album artists or credits.
bool creditsArtist(const kz::Track& track, const std::optional<std::string>& id, const std::string& name);

}  // namespace core
