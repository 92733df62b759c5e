/*
 * Registers the popup and inserts its overlay entry on opening, then undoes both on closing and
 * completes the task that `closed()` hands out.
 */
#include "ui/scope/source_menu_session.hpp"

#include <utility>

namespace ui::scope {

void SourceMenuSession::open(view::Context& context) {
  opener = view::ContextRef(context);
  // Held weakly, so the registered closer doesn't keep the session alive.
  closeAtOnce_ = std::make_shared<const std::function<void()>>([weak = std::weak_ptr<SourceMenuSession>(shared())] {
    if (auto self = weak.lock()) self->close(false, true);
  });
  fx::FxMenuHost::opened(closeAtOnce_);
  entry_.insert(context, [self = shared()](view::Context&) { return view::View(SourceMenuView{.session = self}); });
}

void SourceMenuSession::close(bool escape, bool atOnce) {
  if (closing) return;
  closing = true;
  fx::FxMenuHost::closed(closeAtOnce_);
  entry_.leave(fade, atOnce, shared(), [this, escape] { done_.complete(escape); });
}

}  // namespace ui::scope
