// The Radios page: every radio the user started, as cards or rows, to start again, pin to the sidebar, rename or
// delete with undo; the one playing now shows moving bars. Its card, art, click rule and actions serve other
// pages too.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/saved_radios.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::radios {

/// "Track radio", "Album radio", "Artist radio" or "Genre radio".
std::string radioKindLabel(const state::SavedRadio& radio);

/// The radio clicked last, which shows as selected. Two clicks on one radio make a double click as everywhere in the
/// window (by the window's memory and the desktop's time); a third quick click starts a new pair.
class RadioClicks {
 public:
  /// A click in the view of `context`; whether it completes a double click.
  bool click(view::Context& context, const std::string& id);
  const std::optional<std::string>& id() const { return id_; }

 private:
  std::optional<std::string> id_;
};

struct RadioActions {
  static void play(view::Context& context, const state::SavedRadio& radio);
  /// The player plays this radio's mix now: endless, under the mix's label, from a seed of the same kind and id.
  static bool live(const playback::PlayerService& player, const state::SavedRadio& radio);
  static std::vector<fx::FxMenuEntry> menu(view::Context& context, const state::SavedRadio& radio);
  static void togglePin(view::Context& context, const state::SavedRadio& radio);
  static void rename(view::Context& context, const state::SavedRadio& radio);
  /// Removes it at once and offers "Undo" for 5 s.
  static void remove(view::Context& context, const state::SavedRadio& radio);
};

/// The radio's picture: its first cover (or its seed's thumb) alone, or with three covers a mosaic of three
/// diagonal bands.
struct RadioArt {
  state::SavedRadio radio;
  double radius = 6;
  bool raised = false;
  int decodeWidth = 400;
  view::View build(view::Context& context) const;
};

struct RadioCard {
  state::SavedRadio radio;
  bool selected = false;
  bool live = false;
  bool playing = false;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

struct RadiosScreen {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::radios
