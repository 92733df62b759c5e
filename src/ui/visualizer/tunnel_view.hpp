// The tunnel visualizer as a screen element: it flies one tunnel scene for its life, steps it once per displayed
// frame with the playing track, its analysis and the settings, paints each step off the UI thread's canvas into a
// texture, lowers the detail when frames cost too much, and steers with the pointer when the user allows it. It
// writes no settings and no files. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kz_core/track.hpp"
#include "view/core.hpp"
#include "visualizer/visualizer_feed.hpp"

namespace ui::visualizer {

class TunnelFlight;

struct TunnelView {
  std::shared_ptr<::visualizer::VisualizerFeed> feed;
  /// The speed setting, 0 to 5.
  int speed = 3;
  /// Pointer steering.
  bool mouse = false;
  bool roll = true;
  /// The address of a track's artwork, whose colours the tunnel takes; none for the default colour.
  std::function<std::optional<std::string>(const kz::Track&)> artFor;
  /// The flight to show (a given seed, for a benchmark); one of a random seed when none.
  std::shared_ptr<TunnelFlight> flight;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::visualizer
