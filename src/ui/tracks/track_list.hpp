// The pieces every track list is made of: the row bound to the player, the ratings, the turned-off items and its
// list's selection; the keyboard handler around a list; the card view of a list; and the sortable column headers.
// Pages build their lists from these and keep one state::TrackSelection per list. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/list.hpp"
#include "kz_core/track.hpp"
#include "state/track_columns.hpp"
#include "state/track_sorting.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"
#include "view/scroll.hpp"

namespace ui::tracks {

/// Where artist and album pages opened from a row or menu go: the context of a view on that page area (the shell's
/// page when the row sits in a dialog); null, or an absent function, for the row's own.
using NavigatorFor = std::function<view::Context*()>;

/// The row height of the list pages and the slot each row takes in their lists.
inline constexpr double kRowHeight = 46;
inline constexpr double kRowExtent = 48;

/// How a row shows the player's current entry.
enum class PlayMark { none, paused, playing };

/// The mark of the track with this id, watched so that the row is built again when the player moves on or pauses.
PlayMark playMarkOf(view::Context& context, const std::string& id);

/// One track row. Made anew for each visible position; keeps nothing.
struct TrackTile {
  kz::Track track;
  /// Shown in the lead cell: the position plus one, or the track's own number on album pages.
  int number = 0;
  /// Alternate shading (lists pass it at even positions).
  bool striped = false;
  bool selected = false;
  /// False makes the row inert: no selecting, playing, dragging or peeking; its menu holds only `tail`.
  bool available = true;
  /// The album cell offers an artwork peek.
  bool showArt = true;
  /// A dense row without a "More" slot.
  bool compact = false;
  /// The columns drawn; else the user's visible columns, following the settings.
  std::optional<std::vector<state::TrackColumn>> columns;
  std::optional<std::string> title;
  /// Replaces the line under the title; an empty text hides it.
  std::optional<std::string> subtitle;
  double height = kRowHeight;
  view::Action onPlay;
  /// A press on the row, with Control (or Meta) and Shift as held.
  std::function<void(bool ctrl, bool shift)> onSelect;
  /// The list's selected tracks, in list order.
  std::function<std::vector<kz::Track>()> selectedTracks;
  /// Entries added to the selection menu.
  std::function<std::vector<fx::FxMenuEntry>(const std::vector<kz::Track>&)> selectionTail;
  /// Entries added to the single-track menu, after "Edit metadata…".
  std::vector<fx::FxMenuEntry> tail;
  /// Runs after an edit or a file deletion started from the menu.
  view::Action onEdited;
  NavigatorFor navigator;

  /// The row's menu: the selection menu when the row is one of two or more selected tracks, else the track menu.
  std::vector<fx::FxMenuEntry> menu(view::Context& context) const;
  view::View build(view::Context& context) const;
};

/// Wraps a track list (its scroll view) and acts on keys while the list holds the keyboard focus: Control+A
/// selects all, L rates the selection five stars (or clears when all have five), and every other key is looked up
/// among the shortcuts of the first selected row's menu (Enter plays, Alt+Enter plays next, Shift+Enter queues).
/// The rows are one Tab stop, entered at the selected row (else the first), and a row selects its track when the
/// keyboard reaches it; Up and Down move the selection and the focus along the list (with Shift they stretch the
/// selection); Right moves into the row's stars; a press on a row focuses it.
struct TrackListKeys {
  std::shared_ptr<state::TrackSelection> selection;
  /// The list in shown order.
  kz::TrackList tracks;
  /// The list whose positions `tileAt` takes, when it differs from `tracks`.
  std::optional<kz::TrackList> indexed;
  std::function<TrackTile(std::size_t)> tileAt;
  /// Rebuilds the list after select-all.
  view::Action onChanged;
  view::View child;

  /// Gives the keyboard focus to the nearest enclosing list; nothing outside one.
  static void take(view::Context& context);
  /// The keyboard reached the row of `id` in the nearest enclosing list without selecting it: true when the list
  /// keeps its selection and moves the focus to the selected row instead.
  static bool arrived(view::Context& context, const std::string& id);
  std::unique_ptr<view::Element> createElement() const;
};

/// A page's list of tracks as it is shown: numbered, striped rows that play the list from the row under `label`
/// and select with Control and Shift, in a scroll with the page's margins, inside the list's keys.
struct FlatTrackList {
  kz::TrackList tracks;
  std::string label;
  std::shared_ptr<state::TrackSelection> selection;
  std::shared_ptr<view::ScrollController> controller;
  /// Rebuilds the page after the selection changed.
  view::Action onChanged;
  /// Runs after an edit or a file deletion started from a row's menu.
  view::Action onEdited;
  view::View build(view::Context& context) const;

  static constexpr double kSide = 24;
  static constexpr double kTop = 4;
  static constexpr double kBottom = 24;
};

/// A list as cover cards: each card plays the list from its track.
struct TrackGrid {
  kz::TrackList tracks;
  /// The play context's label ("Tracks").
  std::string label;
  std::shared_ptr<view::ScrollController> controller;
  view::View build(view::Context& context) const;
};

/// The column header over a list: a click sorts by the column, a secondary click opens the column menu; from the
/// keyboard it is one Tab stop whose Left and Right go between the columns, Enter sorts and the menu key opens the
/// column menu.
struct TrackListHeader {
  state::TrackSort sort;
  std::function<void(state::TrackSort)> onSort;
  double top = 0;
  view::View build(view::Context& context) const;
};

/// A header pinned to the top of its page's scroll view, with a shadow once rows lie under it.
struct PinnedTrackHeader {
  state::TrackSort sort;
  std::function<void(state::TrackSort)> onSort;
  /// The page's scroll controller, which tells when rows lie under the header.
  std::shared_ptr<const view::ScrollController> controller;
  /// When the page goes on below its list: the number of segments after the header that make the list, past
  /// which the header scrolls away with the list's end instead of covering what follows.
  std::optional<std::size_t> over;
  /// The header as a pinned segment of the page's Scroll.
  view::View segment() const;
};

/// The pinned header of a page's own list, whose sort the settings keep under `list` (read back with
/// fx::savedSort). A click keeps the new sort and hands it to `show`, only while `page` is mounted. `over` is as
/// for PinnedTrackHeader.
view::View keptSortHeader(const std::shared_ptr<view::StateBase>& page, state::TrackSort sort, std::string list,
                          std::function<void(state::TrackSort)> show,
                          std::shared_ptr<const view::ScrollController> controller,
                          std::optional<std::size_t> over = std::nullopt);

}  // namespace ui::tracks
