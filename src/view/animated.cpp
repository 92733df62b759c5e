/*
 * Glides views from the look on screen to a new one when they are rebuilt with new values. The
 * value, box and opacity states keep a start, a target and one animation, and build a blend of the
 * two by its curved progress. When a new target arrives, the blend of the moment becomes the start
 * and the progress runs again from 0. The cross-fade uses the progress as the opacity of two
 * children instead.
 */
#include "view/animated.hpp"

#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"

namespace view {

namespace {

double mix(double a, double b, double t) { return a + (b - a) * t; }

std::optional<double> mix(std::optional<double> a, std::optional<double> b, double t) {
  // With one side unset there is nothing to blend, so the target applies from the first frame: a
  // width going from unset to 200 is 200 at once.
  if (a && b) return mix(*a, *b, t);
  return b;
}

Insets mix(const Insets& a, const Insets& b, double t) {
  return {mix(a.left, b.left, t), mix(a.top, b.top, t), mix(a.right, b.right, t), mix(a.bottom, b.bottom, t)};
}

/// Runs one animation from the value shown now to each new target.
class Glider {
 public:
  Glider(Context& c, base::Duration d, std::function<void()> changed)
      : animation_(std::make_shared<Animation>(c, d)), subscription_(animation_->listen(std::move(changed))) {}
  /// Starts again toward a new target: the progress restarts from the current look.
  void restart(base::Duration d) {
    // The order matters: forward() runs for the duration times the distance left to 1, so the new
    // duration comes first and the value goes back to 0. From a finished 1 it would end at once.
    animation_->setDuration(d);
    animation_->setValue(0);
    animation_->forward();
  }
  double progress(const Curve& curve) const { return animation_->curved(curve); }
  bool running() const { return animation_->running(); }

 private:
  std::shared_ptr<Animation> animation_;
  base::Subscription subscription_;
};

class AnimatedValueState final : public State<AnimatedValue> {
 protected:
  void init() override {
    from_ = to_ = view().value;
    glider_.emplace(context(), view().duration, [this] { setState(); });
  }
  void updated(const AnimatedValue& previous) override {
    if (view().value == to_) return;
    // Read before the target and progress change, since current() depends on both. Halfway in time
    // from 0 to 100, easeOut gives 75, so a new target of 20 starts from 75.
    from_ = current();
    to_ = view().value;
    glider_->restart(view().duration);
  }
  View build(Context& c) override { return view().builder ? view().builder(c, current()) : View(); }

 private:
  double current() const { return glider_ ? mix(from_, to_, glider_->progress(view().curve)) : to_; }
  double from_ = 0, to_ = 0;
  std::optional<Glider> glider_;
};

class AnimatedBoxState final : public State<AnimatedBox> {
 protected:
  void init() override {
    from_ = to_ = view().box;
    glider_.emplace(context(), view().duration, [this] { setState(); });
  }
  void updated(const AnimatedBox& previous) override {
    const Box& b = view().box;
    const Box& p = previous.box;
    // These are the fields lerp() blends. One added there is needed here too, or a change of it
    // alone would start no glide.
    const bool same = b.fill == p.fill && b.border == p.border && b.radius == p.radius && b.padding == p.padding &&
                      b.margin == p.margin && b.width == p.width && b.height == p.height;
    if (same) {
      // The target is still replaced, so other fields show at once while a running glide goes on.
      to_ = b;
      return;
    }
    from_ = current();
    to_ = b;
    glider_->restart(view().duration);
  }
  View build(Context&) override { return current(); }

 private:
  Box current() const {
    Box b = lerp(from_, to_, glider_ ? glider_->progress(view().curve) : 1);
    b.child = view().box.child;
    return b;
  }
  Box from_, to_;
  std::optional<Glider> glider_;
};

class AnimatedOpacityState final : public State<AnimatedOpacity> {
 protected:
  void init() override {
    from_ = to_ = view().opacity;
    glider_.emplace(context(), view().duration, [this] { setState(); });
  }
  void updated(const AnimatedOpacity&) override {
    if (view().opacity == to_) return;
    from_ = current();
    to_ = view().opacity;
    glider_->restart(view().duration);
  }
  View build(Context&) override { return Opacity{.opacity = current(), .child = view().child}; }

 private:
  double current() const { return glider_ ? mix(from_, to_, glider_->progress(view().curve)) : to_; }
  double from_ = 1, to_ = 1;
  std::optional<Glider> glider_;
};

// Two empty views count as the same child. Contents are not compared: new contents under the same
// type and key replace the old without a fade, so a caller who wants one must change the key.
bool sameChild(const View& a, const View& b) {
  if (!a || !b) return !a && !b;
  return a.node()->type() == b.node()->type() && a.key() == b.key();
}

class CrossFadeState final : public State<CrossFade> {
 protected:
  void init() override {
    current_ = view().child;
    glider_.emplace(context(), view().duration, [this] { changed(); });
  }
  void updated(const CrossFade&) override {
    if (sameChild(view().child, current_)) {
      current_ = view().child;
      return;
    }
    outgoing_ = current_;
    current_ = view().child;
    ++generation_;
    glider_->restart(view().duration);
  }
  View build(Context&) override {
    const double t = glider_->progress(view().curve);
    if (!outgoing_ || !glider_->running()) return View(current_).keyed(std::to_string(generation_));
    // Both stay in the tree by their own keys so that neither rebuilds from scratch mid-fade.
    std::vector<View> layers;
    // The outgoing child keeps the number it had as the current one: after the first change the
    // old child is keyed 0 and the new one 1. At progress 0.25 their opacities are 0.75 and 0.25.
    layers.push_back(View(Opacity{.opacity = 1 - t, .child = outgoing_}).keyed(std::to_string(generation_ - 1)));
    if (current_) layers.push_back(View(Opacity{.opacity = t, .child = current_}).keyed(std::to_string(generation_)));
    return Stack{.children = layers, .align = Alignment::center()};
  }

 private:
  void changed() {
    if (!glider_->running()) outgoing_ = View();
    setState();
  }
  View current_, outgoing_;
  std::uint64_t generation_ = 0;
  std::optional<Glider> glider_;
};

}  // namespace

Box lerp(const Box& a, const Box& b, double t) {
  // Copying the target first makes unblended fields, such as the child, switch at the start of a
  // glide.
  Box r = b;
  r.fill = Color::lerp(a.fill, b.fill, t);
  r.border = {mix(a.border.width, b.border.width, t), Color::lerp(a.border.color, b.border.color, t)};
  r.radius = mix(a.radius, b.radius, t);
  r.padding = mix(a.padding, b.padding, t);
  r.margin = mix(a.margin, b.margin, t);
  r.width = mix(a.width, b.width, t);
  r.height = mix(a.height, b.height, t);
  return r;
}

std::shared_ptr<StateBase> AnimatedValue::createState() const { return base::make<AnimatedValueState>(); }
std::shared_ptr<StateBase> AnimatedBox::createState() const { return base::make<AnimatedBoxState>(); }
std::shared_ptr<StateBase> AnimatedOpacity::createState() const { return base::make<AnimatedOpacityState>(); }
std::shared_ptr<StateBase> CrossFade::createState() const { return base::make<CrossFadeState>(); }

}  // namespace view
