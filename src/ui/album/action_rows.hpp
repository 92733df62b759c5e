// The play controls in the header of a page that shows one set of tracks: the full row under the title (Play,
// Shuffle, Add to playlist, Start radio, the page's own controls and "More") and the compact row of the folded
// header bar. Both hand each action a loader, so the page need not have loaded its tracks before the user acts.
#pragma once

#include <optional>
#include <vector>

#include "kz_core/radio_seed.hpp"
#include "ui/album/play_menu.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/play_action.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace ui::album {

/// The "More" button of the full row: three dots, always shown, opening the play actions' menu below it.
struct PlayMenuButton {
  PlaySet set;
  std::vector<fx::PlayAction> actions;
  std::vector<fx::FxMenuEntry> extra;
  std::vector<fx::FxMenuEntry> tail;
  double size = 42;
  std::optional<view::Color> color;
  view::View build(view::Context& context) const;
};

struct ActionButtons {
  Player player;
  PlaySet set;
  /// The page has at least one track; without, the play buttons are dimmed and do nothing.
  bool enabled = false;
  /// Replaces what "Play" does.
  view::Action play;
  bool shuffle = true;
  bool addToPlaylist = false;
  /// Adds "Start radio".
  std::optional<kz::RadioSeed> radio;
  /// The page's own controls, after the buttons.
  std::vector<view::View> controls;
  /// The pills' height and the icon buttons' box.
  double size = 42;
  /// The play actions of the "More" menu, and the page's entries after them.
  std::vector<fx::PlayAction> menuActions;
  std::vector<fx::FxMenuEntry> extra;
  std::vector<fx::FxMenuEntry> tail;
  view::View build(view::Context& context) const;

  static constexpr double kSpacing = 10;
};

/// The folded bar's row: "Play", and "Shuffle" unless the page has none or "Play" does something of its own.
struct BarActions {
  Player player;
  PlaySet set;
  bool enabled = false;
  view::Action play;
  /// False for what is never shuffled (a book), whether or not its own "Play" is ready yet.
  bool shuffle = true;
  view::View build(view::Context& context) const;

  static constexpr double kHeight = 32;
};

}  // namespace ui::album
