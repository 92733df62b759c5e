// The genre map as a view: the library's genres as stars in space, turned by dragging, zoomed with the wheel or a
// pinch, a genre selected by a click and dived into by a double click, left again with Escape.
#pragma once

#include <memory>

#include "ui/genre_map/genre_map_data.hpp"
#include "view/core.hpp"

namespace ui::genre_map {

struct GenreMap {
  std::shared_ptr<const GenreMapData> data;
  /// The height at the top covered by the page's header; the map is drawn and hit below it.
  double topInset = 0;
  /// Each time a scene change begins.
  view::Action onShift;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::genre_map
