// The row of transport buttons bound to the player service: shuffle, previous, play or pause, next, repeat and
// the visualizer. While a book plays, previous and next step 15 s back and 30 s on, and the shuffle and repeat
// slots hold the book's speed and sleep buttons. Empty boxes keep the play button in the middle whichever side
// buttons show. UI thread only.
#pragma once

#include <memory>

#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::bar {

struct TransportRow {
  std::shared_ptr<playback::PlayerService> service;
  double buttonSize = 34;
  double iconSize = 18;
  double playSize = 40;
  /// The shuffle, repeat and visualizer slots may show.
  bool showModes = true;
  /// The play and visualizer tips carry the command's key.
  bool keyTips = true;
  double gap = 16;
  bool showShuffle = true;
  bool showRepeat = true;
  /// The visualizer button's action; none: no visualizer button.
  view::Action onVisualizer;
  bool visualizerShown = false;

  /// The space between transport buttons in a centre `width` wide: clamp((w − 204 − 40) / 6, 0, 16).
  static double gapFor(double width);

  view::View build(view::Context& context) const;
};

}  // namespace ui::bar
