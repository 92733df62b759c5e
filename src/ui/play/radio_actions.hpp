// What can be done with a saved radio wherever it shows (the Radios page, the sidebar, the home screen, the compact
// player's lists, the search): start it again, tell whether it plays now, and its menu of pin, rename and delete
// with undo. A write that fails says so in a toast. UI thread only.
#pragma once

#include <vector>

#include "state/saved_radios.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::play {

struct RadioActions {
  static void play(view::Context& context, const state::SavedRadio& radio);
  /// The player plays this radio's mix now: endless, under the mix's label, from a seed of the same kind and id,
  /// and not a book in its place (the mix then waits in the music queue the book set aside).
  static bool live(const playback::PlayerService& player, const state::SavedRadio& radio);
  /// "Pin to sidebar" or "Unpin from sidebar", a divider, "Rename" and "Delete".
  static std::vector<fx::FxMenuEntry> menu(view::Context& context, const state::SavedRadio& radio);
  static void togglePin(view::Context& context, const state::SavedRadio& radio);
  static void rename(view::Context& context, const state::SavedRadio& radio);
  /// Removes it at once and offers "Undo" for 5 s.
  static void remove(view::Context& context, const state::SavedRadio& radio);
};

}  // namespace ui::play
