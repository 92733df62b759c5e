// Albums: every music album of the libraries chosen in the library filter, as cover cards or as a sortable table,
// narrowed by genre and decade. The page keeps only its view choices (stored under "view.albums.*" and
// "view.albums.grid") and its facet selections (forgotten when it closes).
#pragma once

#include <memory>
#include <string>

#include "state/track_sorting.hpp"
#include "view/core.hpp"

namespace ui::albums {

inline constexpr double kMinCardSize = 120;
inline constexpr double kMaxCardSize = 260;

/// "Date added" for the added column, else its label.
std::string sortLabel(state::AlbumColumn column);
/// "Oldest first"/"Newest first" for year and added, else "A to Z"/"Z to A".
std::string directionLabel(state::AlbumColumn column, bool ascending);
/// The column in its first direction: newest first for year and added, else A to Z.
state::AlbumSort defaultSort(state::AlbumColumn column);

struct AllAlbumsScreen {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::albums
