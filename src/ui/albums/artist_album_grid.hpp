// Albums in runs by one artist: a heading with the artist and the run's count, then the run's covers in rows of
// their own. The caller sorts the albums; the grid keeps their order.
#pragma once

#include <functional>

#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "view/core.hpp"

namespace ui::albums {

inline constexpr double kGroupSide = 32;
inline constexpr double kHeadingExtent = 62;
inline constexpr double kCardRowRoom = 28;

struct ArtistAlbumGrid {
  kz::AlbumList albums;
  std::function<void(const kz::Album&)> onOpen;
  double cellWidth = 168;
  view::View build(view::Context& context) const;
};

}  // namespace ui::albums
