// The collapsed player: what the main window shows in its small mode. It has its own stack of pages: a root page
// (now playing, the queue, the play history, the lyrics, a library section or a playlist) with compact pages pushed
// over it, a back row while there is somewhere to go back to, the now-playing strip over the other pages, and a bar
// with the menu, search, lyrics, volume and the way back to the full library. From 660 px on, the now-playing view
// stays on the left and the pages show on the right. The shell sends it Escape and the queue, history, lyrics and
// search commands through ui::shell::CollapsedControls. UI thread only.
#pragma once

#include <memory>

#include "view/core.hpp"

namespace ui::compact {

/// The width from which the player shows two panes.
inline constexpr double kWideFrom = 660;

struct CollapsedPlayer {
  view::Action onExpand;
  /// Back to the full library, then the settings window.
  view::Action onSettings;
  /// Starts on the lyrics page.
  bool lyricsFirst = false;

  /// The left pane's width in the wide layout: 45 % of the window, kept between 320 and 440 px.
  static double leftPaneWidth(double width);

  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::compact
