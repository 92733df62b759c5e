// Artists and Composers: every artist (or composer) of the libraries chosen in the library filter, as round photo
// cards or as rows, with the letter rail and, for artists, the genre and decade facets of their albums. The page
// keeps only its view choice ("view.artists.grid" or "view.composers.grid") and its facet selections (forgotten when
// it closes).
#pragma once

#include <memory>

#include "kz_core/artist.hpp"
#include "ui/tracks/artist_tile.hpp"
#include "view/core.hpp"

namespace ui::artists {

using tracks::kArtistRow;

struct ArtistsScreen {
  bool composers = false;
  std::shared_ptr<view::StateBase> createState() const;
};

using tracks::ArtistTile;

}  // namespace ui::artists
