// The pieces of the album page around its track list: the facts under the title, the line of a book's narrator and
// series, and the row of the artist's other albums.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace ui::album {

/// The album-artist credits, year, genres, track count and length (once loaded), rating and the "OFF" badge,
/// wrapping onto further lines when narrow.
struct AlbumFacts {
  kz::Album album;
  /// None while the tracks load (or when they failed).
  std::optional<std::vector<kz::Track>> tracks;
  bool off = false;
  view::View build(view::Context& context) const;
};

/// "More by" the album's artists with "See all", and as many of their other albums as fit in one row.
struct MoreByArtist {
  kz::Album album;
  kz::AlbumList albums;
  view::View build(view::Context& context) const;
};

}  // namespace ui::album
