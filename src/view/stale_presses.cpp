/*
 * Matches a new down event against the open press; with none open, nothing is stale.
 */
#include "view/stale_presses.hpp"

namespace view {

bool stalePress(const std::optional<OpenPress>& open, const PointerEvent& event) {
  return open && event.kind == PointerKind::down && event.button == open->button && event.mouse == open->mouse;
}

}  // namespace view
