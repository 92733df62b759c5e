#include "view/toasts.hpp"

#include "view/box.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/stack.hpp"

namespace view {

void ToastHandle::close() {
  if (!open_) return;
  if (auto o = owner_.lock()) o->close(*this);
  open_ = false;
}

void ToastsState::init() {
  fade_ = std::make_shared<Animation>(context(), kToastFade);
  fadeListen_ = fade_->listen([this] { setState(); });
  fadeStatus_ = fade_->onStatus([this](Animation::Status s) {
    if (s == Animation::Status::dismissed && current_) {
      current_->open_ = false;
      current_.reset();
      next();
    }
  });
}

std::shared_ptr<ToastHandle> ToastsState::show(View content, base::Duration time) {
  auto h = std::make_shared<ToastHandle>();
  h->owner_ = base::sharedFrom(this);
  h->content_ = std::move(content);
  h->time_ = time;
  queue_.push_back(h);
  if (!current_) next();
  return h;
}

void ToastsState::next() {
  if (current_ || queue_.empty() || !mounted()) {
    setState();
    return;
  }
  current_ = queue_.front();
  queue_.pop_front();
  current_->shown_ = true;
  ++shownCount_;
  std::weak_ptr<ToastHandle> weak = current_;
  timer_ = base::after(current_->time_ + kToastFade, [this, weak] {
    if (auto h = weak.lock()) close(*h);
  });
  fade_->setValue(0);
  fade_->forward();
  setState();
}

void ToastsState::close(ToastHandle& h) {
  if (current_.get() == &h) {
    timer_.cancel();
    fade_->reverse();  // removes it once faded out (at once without motion)
    return;
  }
  std::erase_if(queue_, [&](auto& q) { return q.get() == &h; });
  h.open_ = false;
  setState();
}

View ToastsState::build(Context& c) {
  std::vector<View> layers{view().child};
  if (current_) {
    const double shown = fade_->value();
    View toast = view().frame ? view().frame(c, current_->content_, shown)
                              : View(Box{.padding = Insets::all(16),
                                         .align = Alignment::topCenter(),
                                         .child = Opacity{.opacity = shown, .child = current_->content_}});
    layers.push_back(View(Positioned::fill(Barrier{.child = toast})).keyed(static_cast<std::int64_t>(shownCount_)));
  }
  return Stack{.children = layers, .fit = StackFit::expand};
}

std::shared_ptr<StateBase> Toasts::createState() const { return base::make<ToastsState>(); }

ToastsState& toastsOf(Context& context) {
  if (auto* s = context.ancestorState<ToastsState>()) return *s;
  throw std::logic_error("no toast layer above this view");
}

}  // namespace view
