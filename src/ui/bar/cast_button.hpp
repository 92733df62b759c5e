// The speakers button of the now-playing bar: whether the music plays here, is being handed to a networked speaker
// or plays on one; a press searches for speakers and opens the menu of those found, which grows while the search
// runs. Everything it shows comes from the cast controller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cast/cast_records.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace cast {
class CastController;
}  // namespace cast

namespace ui::bar {

struct CastButton {
  /// "Connecting to …" while connecting, "Playing on …" while a speaker plays, else "Speakers".
  static std::string tipOf(const cast::CastController& controller);
  /// The menu for the controller as it is now: the speakers, the search's state, a divider and this computer.
  static std::vector<fx::FxMenuEntry> entries(const std::shared_ptr<cast::CastController>& controller);
  /// The menu's icon for a kind of speaker; none for a speaker of no known kind.
  static std::optional<fx::FxIconData> iconOf(std::optional<cast::SpeakerKind> kind);
  /// Starts a search, without waiting for it, and opens the menu above the button of `context`.
  static void open(view::Context& context, const std::shared_ptr<cast::CastController>& controller);

  view::View build(view::Context& context) const;
};

}  // namespace ui::bar
