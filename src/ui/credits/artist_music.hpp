// The music of one artist wherever it is gathered (its menus, its page, the search): the albums it appears on or
// is credited on, and its tracks, which for an artist known only through credits are found on those albums.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "base/task.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/music_backend.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::credits {

/// Album track requests in flight at once while an artist's tracks are gathered from its albums.
inline constexpr std::size_t kAlbumBatch = 8;

/// Requests a caller already started, so that they are not made twice.
struct ArtistReads {
  std::optional<base::Task<kz::AlbumList>> appears;
  std::optional<base::Task<kz::CreditedAlbums>> credited;
};

/// The albums the artist appears on, then those it is credited on by role, each once (in its first place, as the
/// last list gave it). A failing request counts as no albums; this never fails for them.
base::Task<kz::AlbumList> albumsCreditedTo(std::shared_ptr<kz::MusicBackend> source, kz::Artist artist,
                                           ArtistReads reads = {});

/// The source's tracks of the artist; when it has none, the tracks that credit the artist on every album it
/// appears on or is credited on, loaded `kAlbumBatch` albums at a time, in album order. Fails when a track load
/// fails.
base::Task<kz::TrackList> tracksOfArtist(std::shared_ptr<core::CombinedBackend> library, kz::Artist artist,
                                         ArtistReads reads = {});

}  // namespace ui::credits
