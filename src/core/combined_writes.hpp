// Every change made through the combined library goes to the source that owns the item; what that source cannot
// store is kept on this computer, and pictures of artists whose source keeps none go to the artist-photos store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "core/artist_indexes.hpp"
#include "core/combined_core.hpp"
#include "kz_core/album_edits.hpp"
#include "kz_core/metadata_edit.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

/// The fields a person may edit per kind when values can be kept on this computer, in order.
const std::vector<kz::MetadataField>& keepableFields(kz::ItemKind kind);

class CombinedWrites : public base::Object {
 public:
  CombinedWrites(std::shared_ptr<CombinedCore> core, std::shared_ptr<ArtistIndexes> indexes)
      : core_(std::move(core)), indexes_(std::move(indexes)) {}

  /// The combined library, through which follow-ups read and write items as the person sees them.
  void setCombined(std::weak_ptr<kz::MusicBackend> combined) { combined_ = std::move(combined); }

  base::Task<> updateMetadata(kz::MetadataEdit edit);
  base::Task<> updateArtwork(kz::ArtworkEdit edit);
  base::Task<> updateBackground(kz::ArtworkEdit edit);
  base::Task<double> setRating(std::string id, double rating);
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds);
  /// Drops the kept values of the fields, so that the sources' own values show again.
  base::Task<> useSource(kz::ItemKind kind, std::vector<std::string> ids, std::set<kz::MetadataField> fields);

  /// What the connected sources can store for the kind, in first-seen order.
  std::vector<kz::MetadataField> editableFields(kz::ItemKind kind) const;
  /// What may be edited for one item: everything keepable when values can be kept for it, else what its source
  /// stores itself.
  std::set<kz::MetadataField> editableFieldsFor(const std::string& id, kz::ItemKind kind) const;
  /// What the owning source stores itself (for a made-up artist: its title, when its tracks' artists can be
  /// rewritten).
  std::set<kz::MetadataField> sourceTakes(const std::string& id, kz::ItemKind kind) const;
  /// Whether an artist's picture is kept on this computer rather than by its source.
  bool keepsPicture(const std::string& id, kz::ItemKind kind) const;

  /// Told when an edit that changes credits was written to a server.
  std::function<void(std::shared_ptr<kz::MusicBackend>)> onServerChanged;

 private:
  /// An album whose album artist follows a change of its tracks' artists.
  struct Follow {
    kz::Album album;
    std::vector<std::string> names;
    kz::TrackList tracks;
  };

  base::Task<> keepOnMadeUp(kz::MetadataEdit edit);
  base::Task<std::vector<Follow>> followsOf(kz::MetadataEdit edit);
  base::Task<> follow(std::vector<Follow> follows, std::vector<std::string> editedIds);
  base::Task<> keepAlbumArtistOnAlbums(std::vector<std::string> albumIds, std::vector<std::string> names);
  base::Task<bool> renameCredits(std::string id, std::string newName);
  base::Task<> moveArtist(std::string id, std::string newName, kz::MetadataChanges changes,
                          std::optional<kz::Artist> found);

  std::shared_ptr<CombinedCore> core_;
  std::shared_ptr<ArtistIndexes> indexes_;
  std::weak_ptr<kz::MusicBackend> combined_;
};

}  // namespace core
