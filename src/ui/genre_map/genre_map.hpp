// The genre map as a view: the library's genres as stars in space, turned by dragging, zoomed with the wheel or a
// pinch, a genre selected by a click and dived into by a double click, left again with Escape; over it the trail of
// a dive, the hints and the panels of what is selected, whose actions play, open and edit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/track.hpp"
#include "ui/genre_map/genre_map_data.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::genre_map {

struct GenreMap {
  std::shared_ptr<const GenreMapData> data;
  /// The height at the top covered by the page's header; the map is drawn and hit below it.
  double topInset = 0;
  /// Each time a scene change begins.
  view::Action onShift;
  /// The page of one genre gathering the albums of all its spellings, pushed by "Open genre"; none offers nothing.
  std::function<view::View(view::Context&, kz::Genre genre, std::vector<std::string> spellings)> genrePage;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The tracks of the albums, all asked at once and joined in album order; any failure fails the whole.
base::Task<kz::TrackList> tracksOfAlbums(std::shared_ptr<core::CombinedBackend> library, std::vector<kz::Album> albums);

}  // namespace ui::genre_map
