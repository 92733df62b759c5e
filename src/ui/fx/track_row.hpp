// The row of every track list: the track laid out in the columns the user chose, the playing and selected marks,
// turned-off tracks dimmed, and presses turned into the list's play, select and menu actions. And the header
// that labels the same columns, shows the sort and asks for sorting and for the column menu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/track.hpp"
#include "state/track_columns.hpp"
#include "ui/fx/menu.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace fx {

struct TrackRow {
  kz::Track track;
  int index = 0;
  /// Replaces the track's title.
  std::optional<std::string> title;
  /// The second line (else the artist, unless an artist column is drawn).
  std::optional<std::string> subtitle;
  std::vector<state::TrackColumn> columns;
  /// The current track, playing; `current`: the current track, paused.
  bool playing = false;
  bool current = false;
  bool selected = false;
  /// A softer mark for the row the list points the user to.
  bool highlighted = false;
  /// Alternate shading, as soft as the highlight.
  bool striped = false;
  /// The track is turned off.
  bool off = false;
  bool compact = false;
  /// Whether the composer column may list credits (not for audiobooks).
  bool credits = true;
  std::function<void(const kz::Credit&)> onComposer;
  /// Draws the artist line (on the second line or in the artist column) in the style given, with its credited
  /// names as links; without it the line is plain text.
  std::function<view::View(const view::TextStyle&)> artistLine;
  std::optional<view::Color> libraryColor;
  /// The album's artwork, for a peek from the album cell.
  std::optional<std::string> artUri;
  double rating = 0;
  std::function<void(double)> onRate;
  /// The row's "More" button (an FxMenuButton).
  view::View menuButton;
  double height = 52;
  /// Plays the track.
  view::Action onTap;
  /// Selects the row (with Shift and Ctrl held or not); without it the row is not selectable and a tap plays.
  std::function<void(bool shift, bool ctrl)> onSelect;
  /// Opens the row's menu at a point in window coordinates.
  std::function<void(view::Point)> onMenu;
  /// The keyboard reached a selectable row (Tab, or the list's arrows). Such a row takes the focus with the kit's
  /// ring; the rows of a list (a TabGroup) are one Tab stop, entered at the selected row, and the row's stars are
  /// reached from it with Right (Escape goes back).
  view::Action onKeyboardFocus;
  view::View build(view::Context& context) const;
};

/// The header over the same columns: one Tab stop whose Left and Right go between the columns, Enter or Space sorts
/// by the focused one and the menu key opens the column menu; each column reads as a column header with its sort.
struct TrackHeader {
  std::vector<state::TrackColumn> columns;
  state::TrackSort sort;
  std::function<void(state::TrackColumn)> onSort;
  /// Asks for the column menu at a point in window coordinates, for a column or none.
  std::function<void(view::Point, std::optional<state::TrackColumn>)> onColumnsMenu;
  view::View build(view::Context& context) const;
};

/// The header of the drawn columns (state::AppSettings), whose clicks move through the sorts and whose secondary
/// clicks open the column menu that `columnsMenu` gives for the column clicked (or none).
struct SortableTrackHeader {
  state::TrackSort sort;
  std::function<void(state::TrackSort)> onSort;
  std::function<std::vector<FxMenuEntry>(std::optional<state::TrackColumn>)> columnsMenu;
  view::View build(view::Context& context) const;
};

}  // namespace fx
