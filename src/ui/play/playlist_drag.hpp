// Dragging tracks and albums onto a playlist of the sidebar: rows and cards wrap themselves in PlaylistDraggable
// with their payload, the sidebar wraps each playlist row in PlaylistDropTarget, and a drop adds the payload's
// tracks as the add-to-playlist menu does (no duplicates, nothing from another source).
#pragma once

#include <functional>
#include <memory>

#include "kz_core/playlist.hpp"
#include "shell/play_actions.hpp"
#include "view/core.hpp"

namespace ui::play {

/// Where the chip sits from the pointer, and how wide it grows at most.
inline constexpr view::Point kChipOffset{14, 10};
inline constexpr double kChipMaxWidth = 260;

/// The child, draggable with the primary button as `drop`; the chip that follows the pointer shows the payload's
/// picture and label. Other buttons stay the child's.
struct PlaylistDraggable {
  ::shell::PlaylistDrop drop;
  view::View child;
  std::shared_ptr<view::StateBase> createState() const;
};

/// What follows the pointer during a drag: the payload's picture (a note when it has none) and label on a raised
/// card.
struct DragChip {
  ::shell::PlaylistDrop drop;
  view::View build(view::Context& context) const;
};

/// A sidebar row that takes dropped payloads, unless its playlist is smart. `row` is built with whether an
/// accepted payload hovers over it.
struct PlaylistDropTarget {
  kz::Playlist playlist;
  std::function<view::View(view::Context&, bool hovering)> row;
  view::View build(view::Context& context) const;
};

}  // namespace ui::play
