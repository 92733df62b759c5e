// The mini player's content: one 68 px strip with the cover, the title and a second line (a tap brings the main
// window, a drag moves the window in always mode), play and pause, next and close over a fade while the pointer is
// over it, and a thin progress line along its bottom while the window is on screen. It keeps no state of its own:
// the mini player hands it the values and actions it needs. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "ui/fx/value_notifier.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace mini {

class MiniPlayer;

struct MiniPlayerBar {
  /// Set true while the pointer is over the bar.
  std::shared_ptr<fx::ValueNotifier<bool>> hover;
  /// True while the window is on screen.
  std::shared_ptr<fx::ValueNotifier<bool>> shown;
  view::Action onTap;
  view::Action onClose;
  /// Whether the window may be dragged now.
  std::function<bool()> mayDrag;
  /// With where the press began within the window.
  std::function<void(view::Point)> dragStart;
  view::Action dragUpdate;
  view::Action dragEnd;
  view::View build(view::Context& context) const;
};

/// The root of the mini player's window.
struct MiniPlayerWindow {
  std::weak_ptr<MiniPlayer> player;
  view::View build(view::Context& context) const;
};

/// The played share of a track: whole milliseconds over whole milliseconds, within 0 and 1; 0 for no length.
double playedFraction(std::chrono::microseconds position, std::chrono::microseconds length);

}  // namespace mini
