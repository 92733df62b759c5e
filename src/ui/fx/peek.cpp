/*
 * Shows a larger artwork card in the window's overlay while the pointer rests on a cover, and
 * holds the placement and arrow drawing that the card uses. Entering the cover starts a timer, the
 * timer inserts an overlay entry, and that entry's builder measures the cover, places the card and
 * wraps it in a fade. Leaving, pressing or disposing all end in the same hide step. The time of
 * the last close is kept per window, so covers share it and the next one can open sooner.
 */
#include "ui/fx/peek.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/shadow.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace fx {

using view::Color;
using view::View;

namespace {
constexpr double kEdge = 8;
constexpr double kReach = 245;  // the card and the 13 px that its arrow spans
constexpr double kGap = 13;
constexpr double kInset = 6;
}  // namespace

PeekPlace placePeek(const view::Rect& a, view::Size window) {
  const double card = ArtPeek::kCard;
  PeekPlace p;
  // The left side wins when it fits and also when neither side does; the right is taken only when
  // it alone fits. A cover from x 300 to 340 in a 1000 px window puts the card at 300 - 245 = 55.
  p.left = a.left() - kReach >= kEdge || a.right() + kReach > window.width - kEdge;
  double x = p.left ? a.left() - kReach : a.right() + kGap;
  // The inner max keeps the upper bound from falling below the lower one in a small window, which
  // std::clamp does not allow.
  x = std::clamp(x, kEdge, std::max(kEdge, window.width - kEdge - card));
  const double y = std::clamp(a.center().y - card / 2, kEdge, std::max(kEdge, window.height - kEdge - card));
  p.card = {x, y};
  // Near the window's top or bottom the card stops moving and the arrow moves instead: a cover
  // centred at y 100 gives a card top of 8 and an arrow centre of 92. The limits leave 23 px at
  // either end (232 - 23 = 209), so the 18 px base starts 14 px in, beyond the 12 px corner
  // radius.
  p.arrowCentre = std::clamp(a.center().y - y, 23.0, 209.0);
  return p;
}

view::Size PeekArrow::sizeFor(ArrowDirection d) {
  return d == ArrowDirection::up || d == ArrowDirection::down ? view::Size{18, 10} : view::Size{10, 18};
}

void paintPeekArrow(view::Canvas& canvas, view::Size box, ArrowDirection d, Color fill, Color outline) {
  const bool across = d == ArrowDirection::up || d == ArrowDirection::down;
  const double w = across ? box.width : box.height, h = across ? box.height : box.width;
  // (a along the base, b from the base toward the tip) placed in the box.
  auto at = [&](double a, double b) -> view::Point {
    switch (d) {
      case ArrowDirection::up:
        return {a, box.height - b};
      case ArrowDirection::right:
        return {b, a};
      case ArrowDirection::down:
        return {a, b};
      case ArrowDirection::left:
        return {box.width - b, a};
    }
    return {};
  };
  canvas.fillPath(view::Path().moveTo(at(0, 0)).lineTo(at(w / 2, h)).lineTo(at(w, 0)).close(), fill);
  // The outline leaves the base open, so no line separates the arrow from the card it grows out
  // of.
  canvas.strokePath(view::Path().moveTo(at(0, 0.5)).lineTo(at(w / 2, h)).lineTo(at(w, 0.5)),
                    {.width = 1, .color = outline});
}

View PeekArrow::build(view::Context&) const {
  return view::CustomPaint{.painter = [d = direction, fill = fill, outline = outline](
                                          view::Canvas& c, view::Size s) { paintPeekArrow(c, s, d, fill, outline); },
                           .size = sizeFor(direction)};
}

namespace {

/// When the last card of this window closed.
struct PeekClock {
  std::optional<base::TimePoint> lastClosed;
};

/// Fades its child in once, over 120 ms (at once with less motion).
struct FadeIn {
  View child;
  std::shared_ptr<view::StateBase> createState() const;
};

class FadeInState final : public view::State<FadeIn> {
 protected:
  void init() override {
    fade_ = std::make_shared<view::Animation>(context(), ArtPeek::kFadeIn, 0.0);
    fade_->forward();
  }
  void dispose() override { fade_.reset(); }
  View build(view::Context&) override {
    return view::Listen{
        .notifier = fade_, .builder = [this](view::Context&) {
          return View(view::Opacity{.opacity = view::curves::easeOut(fade_->value()), .child = view().child});
        }};
  }

 private:
  std::shared_ptr<view::Animation> fade_;
};

std::shared_ptr<view::StateBase> FadeIn::createState() const { return base::make<FadeInState>(); }

class ArtPeekState final : public view::State<ArtPeek> {
 protected:
  void updated(const ArtPeek& previous) override {
    // The card lives in the overlay and is not a child of this view, so an open card is rebuilt
    // through its entry to pick up the new uri.
    if (entry_ && previous.uri != view().uri) entry_->rebuild();
  }
  void dispose() override { hide(); }
  View build(view::Context&) override {
    return view::MouseRegion{.onEnter = [this] { enter(); }, .onExit = [this] { hide(); }, .child = view().child};
  }

 private:
  void enter() {
    // Loading starts before the delay has run, at 232 - 2 * 6 = 220 px, the size the padding
    // leaves for the artwork.
    if (view().uri) FxArt::preload(context(), *view().uri, {ArtPeek::kCard - 2 * kInset, ArtPeek::kCard - 2 * kInset});
    const auto& clock = context().stage().slot<PeekClock>();
    const bool soon = clock.lastClosed && base::now() - *clock.lastClosed < ArtPeek::kQuick;
    timer_ = base::after(soon ? ArtPeek::kSoon : ArtPeek::kDelay, [this] { show(); });
  }

  void show() {
    timer_ = base::Timer();
    if (!mounted() || entry_ || !context().hasSize()) return;
    entry_ = view::overlayOf(context(), true).insert([this](view::Context& c) { return card(c); });
  }

  void hide() {
    timer_ = base::Timer();
    // Leaving before the delay has run ends here and does not set lastClosed, so sweeping across
    // covers does not earn the short delay; only a card that was shown does.
    if (!entry_) return;
    entry_->remove();
    entry_.reset();
    if (mounted()) context().stage().slot<PeekClock>().lastClosed = base::now();
  }

  View card(view::Context& c) {
    if (!mounted() || !context().hasSize()) return View();
    const auto& colors = theme::fxOf(c).colors;
    const PeekPlace at = placePeek(context().globalRect(), c.stage().windowSize());
    const ArrowDirection points = at.left ? ArrowDirection::right : ArrowDirection::left;
    const view::Size arrow = PeekArrow::sizeFor(points);
    View body = view::Box{.width = ArtPeek::kCard,
                          .height = ArtPeek::kCard,
                          .padding = view::Insets::all(kInset),
                          .fill = colors.panel,
                          .radius = 12,
                          .border = {1, colors.border},
                          .shadows = {boxShadow(colors.shadow, {0, 14}, 36)},
                          .child = FxArt{.uri = view().uri, .radius = 6}};
    // The 10 px wide arrow sticks out 9 px, and its last pixel covers the card's 1 px border, so
    // the fill runs unbroken from panel to arrow.
    View withArrow = view::Stack{
        .children = {body, view::Positioned{.left = at.left ? std::optional<double>() : -(arrow.width - 1),
                                            .top = at.arrowCentre - arrow.height / 2,
                                            .right = at.left ? std::optional<double>(-(arrow.width - 1)) : std::nullopt,
                                            .child = PeekArrow{points, colors.panel, colors.border}}}};
    // Any press in the window closes the card and still reaches what lies under it.
    return view::Stack{
        .children = {view::Positioned::fill(view::Barrier{.onPress = [this] { hide(); }, .passOn = true}),
                     view::Positioned{
                         .left = at.card.x,
                         .top = at.card.y,
                         .child = view::Barrier{.ignore = true,
                                                .child = view::Semantics{.hidden = true, .child = FadeIn{withArrow}}}}},
        .fit = view::StackFit::expand};
  }

  base::Timer timer_;
  std::shared_ptr<view::OverlayEntry> entry_;
};

}  // namespace

std::shared_ptr<view::StateBase> ArtPeek::createState() const { return base::make<ArtPeekState>(); }

}  // namespace fx
