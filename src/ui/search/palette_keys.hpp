// The search palette's keyboard: Escape closes it, Tab and Shift+Tab go through the kinds, the arrows move the
// selection through the hits (round past either end) and scroll it into view, and Enter acts on the selected hit
// with the modifiers held. The query field keeps the focus while the user types; Ctrl+Tab and Ctrl+Shift+Tab take it
// round the palette's other controls (the library chip, the kinds' tabs), where Enter presses the control instead.
// UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "ui/search/hit_actor.hpp"
#include "ui/search/palette_model.hpp"
#include "view/events.hpp"
#include "view/scroll.hpp"

namespace ui::search {

class PaletteKeys {
 public:
  /// The palette's focus, as the keys need it.
  struct Focus {
    /// Moves the focus to the palette's next (or previous) control, round past either end.
    std::function<void(bool backwards)> move;
    /// Whether a control other than the query field holds the focus.
    std::function<bool()> onControl;
  };

  PaletteKeys(std::shared_ptr<PaletteModel> model, std::shared_ptr<HitActor> actor,
              std::shared_ptr<view::ScrollController> scroll, Focus focus = {});

  /// Whether the key was taken; the arrows and Enter pass on while there are no hits.
  bool onKey(const view::KeyEvent& event);
  /// Scrolls the list so that the selected row shows. The list holds a heading and then the rows of each group.
  void revealSelected();

 private:
  std::shared_ptr<PaletteModel> model_;
  std::shared_ptr<HitActor> actor_;
  std::shared_ptr<view::ScrollController> scroll_;
  Focus focus_;
};

}  // namespace ui::search
