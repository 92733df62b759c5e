/*
 * Maps key presses to the model, the actor or the focus callbacks, and scrolls the selected row
 * into view after each change of scope or selection.
 */
#include "ui/search/palette_keys.hpp"

#include <cstddef>

namespace ui::search {

PaletteKeys::PaletteKeys(std::shared_ptr<PaletteModel> model, std::shared_ptr<HitActor> actor,
                         std::shared_ptr<view::ScrollController> scroll, Focus focus)
    : model_(std::move(model)), actor_(std::move(actor)), scroll_(std::move(scroll)), focus_(std::move(focus)) {}

bool PaletteKeys::onKey(const view::KeyEvent& event) {
  if (event.action == view::KeyAction::up) return false;
  const auto& key = event.key;
  if (key == "Escape") {
    actor_->close();
    return true;
  }
  if (key == "Tab" || key == "ISO_Left_Tab") {
    // Shift+Tab may arrive as a key of its own, ISO_Left_Tab, so either form means backwards.
    const bool backwards = event.modifiers.shift || key == "ISO_Left_Tab";
    if (event.modifiers.control) {
      if (focus_.move) focus_.move(backwards);
      return true;
    }
    if (backwards) {
      model_->previousScope();
    } else {
      model_->nextScope();
    }
    revealSelected();
    return true;
  }
  if (key == "Down" || key == "Up") {
    if (!(key == "Down" ? model_->moveDown() : model_->moveUp())) return false;
    revealSelected();
    return true;
  }
  if (key == "Return" || key == "KP_Enter") {
    // Passed on so that the focused control gets the press.
    if (focus_.onControl && focus_.onControl()) return false;
    auto hit = model_->selected();
    if (!hit) return false;
    actor_->enter(*hit, event.modifiers);
    return true;
  }
  return false;
}

void PaletteKeys::revealSelected() {
  // Each group takes two segments, heading then rows, hence the steps of 2 and the + 1. With
  // groups of 3 and 5 hits, index 4 is item 1 of segment 3.
  const auto index = model_->index();
  std::size_t before = 0;
  std::size_t segment = 0;
  for (const auto& group : model_->groups()) {
    if (index < before + group.hits.size()) {
      scroll_->revealItem(segment + 1, index - before, true);
      return;
    }
    before += group.hits.size();
    segment += 2;
  }
}

}  // namespace ui::search
