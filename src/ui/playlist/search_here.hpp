// Searching the page in view: the playlist page offers its tracks to the search palette's scope for the current
// page, with ways to reveal and play a row it found. UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/track.hpp"

namespace view {
class NavigatorState;
}

namespace ui::playlist {

struct SearchHere {
  /// The page's name (the playlist's title).
  std::string label;
  std::optional<std::string> art;
  /// The page's tracks in page order, also those the library filter hides; empty once the page has gone.
  std::function<std::vector<kz::Track>()> tracks;
  /// Selects the row at a position of `tracks` and scrolls it into view.
  std::function<void(std::size_t)> reveal;
  /// Plays from the row; a row the library filter hides is only revealed.
  std::function<void(std::size_t)> playFrom;

  /// The ascending positions of the tracks whose title, artist and album hold every word of the query, in any
  /// case and any field; none for a query without words.
  static std::vector<std::size_t> matches(const std::vector<kz::Track>& tracks, const std::string& query);
};

}  // namespace ui::playlist
