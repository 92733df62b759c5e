// What an artist page shows: an artist's tracks, albums, credits and appearances, joined from its own source and
// from every artist the user split into names of which it is one; and finding an artist by name.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "core/artist_indexes.hpp"
#include "core/combined_core.hpp"
#include "core/kept_snapshots.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

class ArtistPages : public base::Object {
 public:
  /// The combined library, whose album tracks the artist's kept albums bring.
  void setCombined(std::weak_ptr<kz::MusicBackend> combined) { combined_ = std::move(combined); }

  ArtistPages(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
              std::shared_ptr<ArtistIndexes> indexes)
      : core_(std::move(core)), snapshots_(std::move(snapshots)), indexes_(std::move(indexes)) {}

  base::Task<kz::TrackList> tracksForArtist(std::string artistId);
  base::Task<kz::AlbumList> albumsForArtist(std::string artistId);
  base::Task<std::map<kz::CreditRole, kz::AlbumList>> creditedOn(std::string artistId);
  base::Task<kz::AlbumList> appearsOn(std::string artistId);
  /// A split part of that name first, then the owning source's artist; none otherwise.
  base::Task<std::optional<kz::Artist>> artistNamed(std::string name, kz::Library library);

  /// The artist itself, then every split artist that names it as a part.
  std::vector<std::string> namesOfPage(const std::string& artistId) const;

 private:
  std::shared_ptr<CombinedCore> core_;

  /// The artist's entry in its server's artists index, with the server's tag.
  struct Indexed {
    std::string tag;
    std::shared_ptr<kz::MusicBackend> source;
    IndexedArtist artist;
  };
  base::Task<std::optional<Indexed>> indexedFor(std::string artistId);
  /// The tracks the index gives for a name, sorted by year, album, disc and number.
  base::Task<kz::TrackList> indexedTracks(std::string artistId, std::optional<std::string> credited);

  std::shared_ptr<KeptSnapshots> snapshots_;
  std::shared_ptr<ArtistIndexes> indexes_;
  std::weak_ptr<kz::MusicBackend> combined_;
};

/// Whether the track names the artist by id or by name among its artists, album artists or credits.
bool creditsArtist(const kz::Track& track, const std::optional<std::string>& id, const std::string& name);

}  // namespace core
