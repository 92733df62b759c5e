// Tracks: every track of the libraries chosen in the library filter in one sortable list, or as cover cards,
// narrowed by the genre and decade of each track (else of its album). Long lists are sorted and scanned for their
// facet values in slices between frames, and no list is sorted or scanned twice. The sort and the view are kept
// under "view.tracks.sort" and "view.tracks.grid".
#pragma once

#include <memory>

#include "view/core.hpp"

namespace ui::tracks {

struct TracksScreen {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::tracks
