// Making a source's answers combined: every id tagged with the source's tag, artist splits applied, and the
// values kept on this computer laid over the source's values, field by field.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/combined_core.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/library.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"

namespace core {

using MapId = std::function<std::string(const std::string&)>;

/// A function that puts the tag before an id.
MapId taggerOf(const std::string& tag);

/// The library with its id mapped and the user's name for it, else its own name.
kz::Library libraryOf(const CombinedCore& core, const kz::Library& library, const MapId& mapId);

/// The track with ids mapped, splits applied and the track's own and its album's kept values laid over (changed
/// where it lies when the handle given is its only one). With a pool, the optional texts that many tracks carry
/// (album and artist ids, the album-artist line, the codec) are taken from it, so that a long listing keeps one copy
/// of each.
kz::Track layTrack(const CombinedCore& core, kz::Track track, const MapId& mapId, const std::optional<Kept>& own,
                   const std::optional<Kept>& album, kz::TextPool* pool = nullptr);
/// The album with ids mapped, splits applied and its kept values laid over (in place, as a track is).
kz::Album layAlbum(const CombinedCore& core, kz::Album album, const MapId& mapId, const std::optional<Kept>& kept);
/// The artist with ids mapped and its kept name, sort name, rating and summary laid over.
kz::Artist layArtist(const CombinedCore& core, const kz::Artist& artist, const MapId& mapId,
                     const std::optional<Kept>& kept);

/// A track, album or playlist of the source with that tag, made combined.
kz::Track trackOf(const CombinedCore& core, const kz::Track& track, const std::string& tag);
kz::Album albumOf(const CombinedCore& core, const kz::Album& album, const std::string& tag);
kz::Playlist playlistOf(const kz::Playlist& playlist, const std::string& tag);
/// A source's artist made combined; the library remembers its name and library, and shows a kept photo.
kz::Artist artistOf(CombinedCore& core, const kz::Artist& artist, const std::string& tag);
/// The made-up artist of the name in a combined library, with its kept values and photo.
kz::Artist madeArtist(CombinedCore& core, const std::string& name, const kz::Library& library);

/// How the tracks and albums of one source are made combined away from the UI thread, as `trackOf` and `albumOf`
/// make them: with a copy of the library's names, splits and aliases and of the values kept for the source's tracks
/// and albums. Never changed once made, so workers may share it.
class Laying {
 public:
  /// The laying for the source with that tag; none when its items take the values read from its files, which live
  /// on the UI thread.
  static std::shared_ptr<const Laying> of(const CombinedCore& core, const std::string& tag);

  /// Made combined where they lie when the handle given is their only one.
  kz::Track track(kz::Track track, kz::TextPool* pool = nullptr) const;
  kz::Album album(kz::Album album) const;

 private:
  std::shared_ptr<const CombinedCore> names_;
  MapId tagger_;
  std::unordered_map<std::string, Kept> tracks_;  ///< by the source's track id
  std::unordered_map<std::string, Kept> albums_;  ///< by the source's album id
};

/// A combined track with the tags taken off every id it carries, for handing back to its source.
kz::Track untagTrack(const CombinedCore& core, const kz::Track& track);

}  // namespace core
