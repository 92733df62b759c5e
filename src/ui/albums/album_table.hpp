// The album table of the Albums and Favourites pages: a header of sortable columns over rows of one height, built
// only while visible.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "state/track_sorting.hpp"
#include "view/core.hpp"

namespace ui::albums {

/// "Title", "Artist", "Year", "Added", "Library".
std::string columnLabel(state::AlbumColumn column);
/// The sort a header click asks for: the next of the sort in force, else the column in its first direction.
state::AlbumSort clickedSort(const std::optional<state::AlbumSort>& inForce, state::AlbumColumn column);
/// The added date as year-month-day ("2024-03-07"), in local time; empty when absent.
std::string addedText(const std::optional<std::int64_t>& addedMs);
/// The year, empty when absent or below 1.
std::string yearText(const std::optional<int>& year);

struct AlbumList {
  kz::AlbumList albums;
  bool libraryColumn = false;
  std::optional<state::AlbumSort> sort;
  /// With it the table shows the albums as given and only reports header clicks; without it the table keeps
  /// (and applies) its own sort.
  std::function<void(state::AlbumSort)> onSort;
  std::function<void(const kz::Album&)> onOpen;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::albums
