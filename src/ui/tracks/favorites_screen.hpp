// Starred: the tracks, albums and artists starred in the libraries chosen in the library filter, one kind at a time
// behind three tabs, with "Play all" and "Shuffle" for the kind shown. It opens on the first kind that has anything.
// The grid view is kept under "view.favorites.grid" and the tracks' sort under "view.favorites.sort".
#pragma once

#include <memory>

#include "view/core.hpp"

namespace ui::tracks {

struct FavoritesScreen {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::tracks
