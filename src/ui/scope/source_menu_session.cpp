#include "ui/scope/source_menu_session.hpp"

#include <utility>

#include "base/loop.hpp"

namespace ui::scope {

namespace {

constexpr base::Duration kFadeOut{70};

}  // namespace

void SourceMenuSession::open(view::Context& context) {
  opener = view::ContextRef(context);
  closeAtOnce_ = std::make_shared<const std::function<void()>>([weak = std::weak_ptr<SourceMenuSession>(shared())] {
    if (auto self = weak.lock()) self->close(false, true);
  });
  fx::FxMenuHost::opened(closeAtOnce_);
  entry_ = view::overlayOf(context, true).insert([self = shared()](view::Context&) {
    return view::View(SourceMenuView{.session = self});
  });
}

void SourceMenuSession::close(bool escape, bool atOnce) {
  if (closing) return;
  closing = true;
  escaped_ = escape;
  fx::FxMenuHost::closed(closeAtOnce_);
  if (atOnce || !fade) {
    base::post([self = shared()] { self->finish(); });
    return;
  }
  fadeDone_ = fade->onStatus([weak = std::weak_ptr<SourceMenuSession>(shared())](view::Animation::Status status) {
    if (status != view::Animation::Status::dismissed) return;
    base::post([weak] {
      if (auto self = weak.lock()) self->finish();
    });
  });
  fade->setDuration(kFadeOut);
  fade->reverse();
  if (fade->value() <= 0) base::post([self = shared()] { self->finish(); });
}

void SourceMenuSession::finish() {
  if (finished_) return;
  finished_ = true;
  fadeDone_ = {};
  if (entry_) entry_->remove();
  entry_.reset();
  done_.complete(escaped_);
}

}  // namespace ui::scope
