/*
 * Keeps a copy of a navigator's route list, turns wheel steps into glides, paints shades at list
 * and header edges, and widens hit areas. The route mirror updates its list at once but defers its
 * change report until after the frame. Both shade views end in paintShade and repaint from a
 * notifier, the list's shade through a small Shade object fed by scroll notifications and the
 * header's directly from the scroll controller, so scrolling does not need to rebuild them.
 */
#include "ui/fx/scrolling.hpp"

#include <algorithm>
#include <cmath>

#include "base/signal.hpp"
#include "theme/fx_theme.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace fx {

using view::View;

// ---- RouteStack ----

RouteStack::RouteStack(view::Stage& stage, view::Action onChange, view::Action onPush)
    : stage_(stage), onChange_(std::move(onChange)), onPush_(std::move(onPush)) {}

std::optional<view::RouteRef> RouteStack::top() const {
  if (routes_.empty()) return std::nullopt;
  return routes_.back();
}

void RouteStack::didPush(const view::RouteRef& route) {
  routes_.push_back(route);
  // The route is already in the list here, so onPush can read it as the top.
  if (onPush_) onPush_();
  report();
}

void RouteStack::didPop(const view::RouteRef& route) {
  drop(route);
  report();
}

void RouteStack::didRemove(const view::RouteRef& route) {
  drop(route);
  report();
}

void RouteStack::didReplace(const std::optional<view::RouteRef>& old, const view::RouteRef& route) {
  if (old) drop(*old);
  routes_.push_back(route);
  report();
}

void RouteStack::drop(const view::RouteRef& route) {
  auto it = std::find(routes_.begin(), routes_.end(), route);
  if (it != routes_.end()) routes_.erase(it);
}

void RouteStack::report() {
  // The stack may be destroyed before the frame ends. alive_ goes with it, so the weak pointer is
  // tested before onChange_ is read through this.
  stage_.afterFrame([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock() && onChange_) onChange_();
  });
}

// ---- SmoothWheel ----

bool SmoothWheelController::wheel(double delta, bool precise) {
  if (precise || delta == 0) return ScrollController::wheel(delta, precise);
  const bool running = gliding();
  if (!running && std::abs(delta) < kSmallStep) {
    const double target = std::clamp(offset() + delta, 0.0, maxOffset());
    if (target == offset()) return false;
    jumpTo(target);
    return true;
  }
  // A step during a glide adds to the glide's target, not to the current offset: from 100, two
  // steps of 60 aim for 160 and then 220, even if the content has only reached 130.
  const double base = running ? glideTarget() : offset();
  const double target = std::clamp(base + delta, 0.0, maxOffset());
  if (target == base) return false;  // at the end: an outer viewport may take the step
  // Measured from the current offset, since a step back during a glide can put the target right
  // where the content already is.
  if (std::abs(target - offset()) >= 0.5)
    animateTo(target, kGlide);
  else
    jumpTo(target);
  return true;
}

namespace {

class SmoothWheelState final : public view::State<SmoothWheel> {
 protected:
  View build(view::Context& context) override { return view().builder ? view().builder(context, controller_) : View(); }

 private:
  std::shared_ptr<SmoothWheelController> controller_ = std::make_shared<SmoothWheelController>();
};

}  // namespace

std::shared_ptr<view::StateBase> SmoothWheel::createState() const { return base::make<SmoothWheelState>(); }

// ---- shades ----

void paintShade(view::Canvas& canvas, const view::Rect& rect, double strength, Color color) {
  const double s = std::clamp(strength, 0.0, 1.0);
  if (s <= 0 || rect.empty()) return;
  // Alpha is made full before the opacity is applied, so the colour's own alpha drops out. At
  // strength 1 the stops come to about 0.36, 0.162, 0.043 and 0, a steeper start than a straight
  // fade.
  const Color c0 = color.withAlpha(0xFF).withOpacity(0.36 * s);
  const double a0 = c0.alpha();
  view::Gradient g{.from = view::Alignment::topCenter(),
                   .to = view::Alignment::bottomCenter(),
                   .stops = {{0.0, c0},
                             {0.3, c0.withAlpha(0xFF).withOpacity(0.45 * a0)},
                             {0.65, c0.withAlpha(0xFF).withOpacity(0.12 * a0)},
                             {1.0, c0.withAlpha(0)}}};
  canvas.fillRounded(rect, view::Radii{}, g);
}

namespace {

/// Where the shaded list's top edge is (in the ScrollShadow's coordinates) and how strong the shade is.
class Shade final : public base::ChangeNotifier {
 public:
  void follow(std::optional<double> top, double strength) {
    // Once the list is past 24 px its strength stays at 1, so with its top edge unmoved further
    // scrolling stops here and causes no repaint.
    if (top == top_ && strength == strength_) return;
    top_ = top;
    strength_ = strength;
    notifyListeners();
  }
  std::optional<double> top() const { return top_; }
  double strength() const { return strength_; }

 private:
  std::optional<double> top_;
  double strength_ = 0;
};

class ScrollShadowState final : public view::State<ScrollShadow> {
 protected:
  View build(view::Context& context) override {
    const Color color = theme::fxOf(context).colors.shadow;
    return view::OnNotification<view::ScrollNotification>{
        .onNotification = [this](const view::ScrollNotification& n) { return heard(n); },
        .child = view::CustomPaint{.foreground =
                                       [shade = shade_, color](view::Canvas& canvas, view::Size size) {
                                         if (!shade->top() || shade->strength() <= 0) return;
                                         paintShade(canvas, {0, *shade->top(), size.width, kShadeHeight},
                                                    shade->strength(), color);
                                       },
                                   .foregroundArea =
                                       [shade = shade_](view::Size size) {
                                         if (!shade->top() || shade->strength() <= 0) return view::Rect{};
                                         return view::Rect{0, *shade->top(), size.width, kShadeHeight};
                                       },
                                   .repaint = shade_,
                                   .child = view().child}};
  }

 private:
  bool heard(const view::ScrollNotification& n) {
    if (n.horizontal || !n.viewport || !mounted()) return false;
    // Only the nearest list counts: a viewport between the one that scrolled and this view makes it a nested one.
    const view::Context* self = &context();
    for (const view::Element* e = n.viewport->parent(); e && e != self; e = e->parent()) {
      if (e->view().as<view::Scroll>()) return false;
    }
    // Both rectangles are global, so the difference is the list's top in this view's coordinates:
    // 148 - 100 = 48. An offset of 12 then gives a strength of 12 / 24 = 0.5.
    const double top = n.viewport->globalRect().y - context().globalRect().y;
    shade_->follow(top, std::clamp(n.offset / kShadeRamp, 0.0, 1.0));
    return false;  // the notification goes on upwards
  }

  std::shared_ptr<Shade> shade_ = std::make_shared<Shade>();
};

}  // namespace

std::shared_ptr<view::StateBase> ScrollShadow::createState() const { return base::make<ScrollShadowState>(); }

view::Header withPinnedShadow(view::Header header, std::shared_ptr<const view::ScrollController> controller) {
  // While the offset is within this range the header only shrinks; content goes beneath it after
  // that. With extents 120 and 56 the range is 64, so an offset of 76 is an overlap of 12 and half
  // strength.
  const double range = std::max(header.maxExtent, header.minExtent) - header.minExtent;
  auto inner = std::move(header.builder);
  header.builder = [inner = std::move(inner), controller, range](view::Context& context, double shrink) -> View {
    const Color color = theme::fxOf(context).colors.shadow;
    return view::Stack{
        .children = {inner ? inner(context, shrink) : View(),
                     view::Positioned{
                         .left = 0,
                         .right = 0,
                         .bottom = -kShadeHeight,
                         .height = kShadeHeight,
                         .child = view::CustomPaint{.painter =
                                                        [controller, range, color](view::Canvas& canvas, view::Size s) {
                                                          const double overlap =
                                                              controller ? controller->offset() - range : 0;
                                                          // Overlaps above 24 px give a strength above 1,
                                                          // which paintShade clamps; without a controller the
                                                          // overlap is 0 and nothing is painted.
                                                          if (overlap <= 0) return;
                                                          paintShade(canvas, view::Rect::of({}, s),
                                                                     overlap / kShadeRamp, color);
                                                        },
                                                    .repaint = controller}}},
        .fit = view::StackFit::expand};
  };
  return header;
}

// ---- HitReach ----

namespace {

class HitReachElement final : public view::SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<HitReach>().child); }
  bool paintsItself() const override { return false; }

 public:
  bool hitTest(view::HitTest& result, view::Point p) override {
    const view::Insets& r = description<HitReach>().reach;
    const view::Size s = size();
    if (p.x < -r.left || p.y < -r.top || p.x >= s.width + r.right || p.y >= s.height + r.bottom) return false;
    // The far edges are exclusive, so the nearest inside point stops 0.01 short. For a bar 4 px
    // high with a reach of 6, y 9 is tested at 3.99 and y -5 at 0. The inner max covers an empty
    // box.
    const view::Point inside{std::clamp(p.x, 0.0, std::max(0.0, s.width - 0.01)),
                             std::clamp(p.y, 0.0, std::max(0.0, s.height - 0.01))};
    // This element joins the result only after the child has accepted the moved point, so a child
    // that refuses it makes the margin refuse it too.
    if (!child_ || !child_->hasSize() || !child_->hitTest(result, inside)) return false;
    result.add(this, inside);
    return true;
  }
};

}  // namespace

std::unique_ptr<view::Element> HitReach::createElement() const { return std::make_unique<HitReachElement>(); }

}  // namespace fx
