#include "view/toasts.hpp"

#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

/// What a toast shows, with its handle. While the toast leaves, the press on it is taken where it shows (it does not
/// reach the page under it) but none of its views get it: the handle is read at the press, so a click that comes
/// before the next frame is ignored as well.
struct ToastBody {
  std::shared_ptr<ToastHandle> handle;
  View child;
  std::unique_ptr<Element> createElement() const;
};

class ToastBodyElement final : public SingleChildElement {
 public:
  const std::shared_ptr<ToastHandle>& handle() const { return description<ToastBody>().handle; }

 protected:
  void rebuild() override { updateChild(child_, description<ToastBody>().child); }
  bool paintsItself() const override { return false; }
  bool hitTest(HitTest& result, Point local) override {
    if (!handle() || !handle()->leaving()) return SingleChildElement::hitTest(result, local);
    HitTest inner(result.button());
    if (!SingleChildElement::hitTest(inner, local)) return false;
    result.add(this, local);
    return true;
  }
};

std::unique_ptr<Element> ToastBody::createElement() const { return std::make_unique<ToastBodyElement>(); }

/// Takes the keyboard focus from whatever has it inside the body of `toast`.
void dropFocusWithin(Stage& stage, const ToastHandle& toast) {
  FocusNode* focused = stage.focused();
  for (Element* e = focused ? focused->element() : nullptr; e; e = e->parent()) {
    if (auto* body = dynamic_cast<ToastBodyElement*>(e); body && body->handle().get() == &toast) {
      focused->unfocus();
      return;
    }
  }
}

}  // namespace

void ToastHandle::close() {
  if (auto o = owner_.lock(); o && phase_ != Phase::gone)
    o->close(*this);
  else
    phase_ = Phase::gone;
}

void ToastHandle::dismiss() {
  if (auto o = owner_.lock(); o && phase_ != Phase::gone)
    o->dismiss(*this);
  else
    phase_ = Phase::gone;
}

bool ToastHandle::activate(const std::function<void()>& action) {
  if (phase_ != Phase::showing) return false;
  // Closed first, so that the action may show another toast (or close this one) without meeting it still showing.
  close();
  if (action) action();
  return true;
}

void ToastsState::init() {
  fade_ = std::make_shared<Animation>(context(), kToastFade);
  fadeListen_ = fade_->listen([this] { setState(); });
  fadeStatus_ = fade_->onStatus([this](Animation::Status s) {
    if (s == Animation::Status::dismissed && current_ && current_->leaving()) {
      current_->phase_ = ToastHandle::Phase::gone;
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
  current_->phase_ = ToastHandle::Phase::showing;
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

void ToastsState::leave() {
  timer_.cancel();
  current_->phase_ = ToastHandle::Phase::leaving;
  dropFocusWithin(context().stage(), *current_);
  setState();
}

void ToastsState::close(ToastHandle& h) {
  if (current_.get() == &h) {
    if (h.leaving()) return;
    leave();
    fade_->reverse();  // removes it once faded out (at once without motion)
    return;
  }
  std::erase_if(queue_, [&](auto& q) { return q.get() == &h; });
  h.phase_ = ToastHandle::Phase::gone;
  setState();
}

void ToastsState::dismiss(ToastHandle& h) {
  if (current_.get() != &h) return close(h);
  leave();
  fade_->stop();
  fade_->setValue(0);
  h.phase_ = ToastHandle::Phase::gone;
  current_.reset();
  next();
}

View ToastsState::build(Context& c) {
  std::vector<View> layers{view().child};
  if (current_) {
    const double shown = fade_->value();
    const View& content = current_->content_;
    View toast = view().frame ? view().frame(c, content, shown)
                              : View(Box{.padding = Insets::all(16),
                                         .align = Alignment::topCenter(),
                                         .child = Opacity{.opacity = shown, .child = content}});
    toast = ToastBody{.handle = current_, .child = ExcludeFocus{.exclude = current_->leaving(), .child = toast}};
    layers.push_back(View(Positioned::fill(toast)).keyed(static_cast<std::int64_t>(shownCount_)));
  }
  return Stack{.children = layers, .fit = StackFit::expand};
}

std::shared_ptr<StateBase> Toasts::createState() const { return base::make<ToastsState>(); }

ToastsState& toastsOf(Context& context) {
  if (auto* s = context.ancestorState<ToastsState>()) return *s;
  throw std::logic_error("no toast layer above this view");
}

std::shared_ptr<ToastHandle> toastOf(Context& context) {
  for (Element* e = &static_cast<Element&>(context); e; e = e->parent()) {
    if (auto* body = dynamic_cast<ToastBodyElement*>(e)) return body->handle();
  }
  return nullptr;
}

}  // namespace view
