// The Radios page: every radio the user started, as cards or rows, to start again, pin to the sidebar, rename or
// delete with undo; the one playing now shows moving bars. Its card, art and click rule serve other pages too.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "state/saved_radios.hpp"
#include "ui/play/radio_actions.hpp"
#include "view/core.hpp"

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

/// The radio actions are the play kit's, shared with the sidebar.
using play::RadioActions;

/// The radio's picture: its first cover (or its seed's thumb) alone, or with three covers a mosaic of three
/// diagonal bands.
struct RadioArt {
  state::SavedRadio radio;
  double radius = 6;
  bool raised = false;
  int decodeWidth = 400;
  view::View build(view::Context& context) const;
};

/// A radio's card: a click runs `onTap` (the page's click rule); Enter, Space and assistive technology's press play
/// the radio, and the menu key or a secondary click opens its menu.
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
