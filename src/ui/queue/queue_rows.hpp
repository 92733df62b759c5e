// The rows of the queue card: the track playing now, one upcoming entry, the row that shows more entries with its
// dashed edge, and the "PLAYING FROM" footer. Plain views over values; the card hands them their actions.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kz_core/track.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"

namespace ui::queue {

/// The track playing now: its cover over a blurred copy of it, title and artist, and the playing bars.
struct NowPlayingRow {
  kz::Track track;
  std::optional<std::string> art;
  bool playing = false;
  std::function<void(view::Point)> onMenu;
  view::View build(view::Context& context) const;
};

/// One upcoming entry. A double click skips to it; a single click does nothing.
struct NextUpRow {
  kz::Track track;
  /// The queue entry's id: a double click counts even when the list is rebuilt between the clicks.
  std::int64_t entryId = 0;
  std::optional<std::string> art;
  /// 40 px high with less padding, for narrow places.
  bool narrow = false;
  /// A double click, Enter from the keyboard, and assistive technology's press: skip to the entry.
  view::Action onPlay;
  view::Action onRemove;
  std::function<void(view::Point)> onMenu;
  /// Alt+Up and Alt+Down: one place earlier or later; unset at the ends.
  view::Action onMoveUp;
  view::Action onMoveDown;
  view::View build(view::Context& context) const;
};

/// "+ N more", or "Load more" while hovered, inside a dashed edge; a tap shows more entries.
struct MoreRow {
  std::size_t hidden = 0;
  bool narrow = false;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// Strokes the rounded outline (radius 8) of `size`, inset by half a pixel, in 4 px dashes every 7 px.
void paintDashedEdge(view::Canvas& canvas, view::Size size, view::Color color);

/// Where the music comes from: the caption, the context's label and how many tracks it holds.
struct PlayingFromFooter {
  std::string caption;
  std::string label;
  std::optional<std::string> detail;
  view::View build(view::Context& context) const;
};

}  // namespace ui::queue
