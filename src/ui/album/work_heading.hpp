// The heading rows inside an album's track list: one above each disc of a multi-disc album and one above each
// classical work. A heading names its disc or work, plays just its tracks (or offers them in a menu) and shows
// their total time lined up with the duration column of the rows below.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/track.hpp"
#include "kz_core/works.hpp"
#include "state/track_columns.hpp"
#include "ui/album/play_menu.hpp"
#include "view/core.hpp"

namespace ui::album {

/// The room of a track row outside its columns: the 44 px lead and the 36 px slot of its menu button.
inline constexpr double kRowLead = 44;
inline constexpr double kRowTrail = 36;

struct WorkHeading {
  std::string work;
  std::vector<kz::Track> tracks;
  kz::Album album;
  Player player;
  view::View build(view::Context& context) const;

  /// Where the duration column starts in a row `width` wide with `columns` drawn, as the track rows lay it out (with
  /// the columns that give way in a narrow row left out);
  /// none when the duration column is not drawn.
  static std::optional<double> timeAt(const std::vector<state::TrackColumn>& columns, double width);
};

struct DiscHeading {
  kz::DiscGroup disc;
  std::vector<kz::Track> tracks;
  kz::Album album;
  Player player;
  view::View build(view::Context& context) const;
};

}  // namespace ui::album
