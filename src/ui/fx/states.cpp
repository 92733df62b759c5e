/*
 * Draws the views for waiting, failure and unavailability. The ring keeps state: a repeating
 * animation drives its painter, and the loading page and the small spinner are that ring with
 * their own size, stroke and theme colour. The error view turns a stored exception into a title or
 * a message and hands it to the shared empty-page view, as the empty collection does with fixed
 * words. The unavailable wrapper animates how its child looks, while input, focus and semantics
 * follow the flag directly.
 */
#include "ui/fx/states.hpp"

#include <cmath>
#include <numbers>

#include "core/combined_errors.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr base::Duration kRingTurn{1400};
constexpr base::Duration kUnavailableGlide{220};
// The share of opacity taken away, not what is left: a fully unavailable child is drawn at 1 -
// 0.65 = 0.35, and halfway through the glide at 0.675.
constexpr double kUnavailableDim = 0.65;

/// The point at `angle` (radians, 0 at the top, clockwise) on a circle.
view::Point onCircle(view::Point centre, double r, double angle) {
  // Screen y grows downwards, hence the minus before the cosine: angle 0 gives (x, y - r), the
  // top, and a quarter turn gives (x + r, y), the right.
  return {centre.x + r * std::sin(angle), centre.y - r * std::cos(angle)};
}

class ProgressRingState final : public view::State<ProgressRing> {
 protected:
  void init() override {
    // Made once with the state and not in build(), so a rebuild with another size or colour
    // carries on from the same phase.
    turn_ = std::make_shared<view::Animation>(context(), kRingTurn);
    turn_->repeat();
  }
  View build(view::Context&) override {
    // The painter gets its own copies and no pointer to the state, so it draws the values of the
    // build that made it.
    const auto ring = view();
    const auto turn = turn_;
    return view::CustomPaint{
        .painter =
            [ring, turn](view::Canvas& canvas, view::Size) {
              const double t = turn->value();
              // A stroke lies half on each side of its path, so the radius gives up half the
              // stroke: size 22 with stroke 2 gives r = 10 and an outer edge at 11, just inside
              // the box.
              const double r = (ring.size - ring.stroke) / 2;
              const view::Point centre{ring.size / 2, ring.size / 2};
              // The arc grows to three quarters and shrinks back while the whole ring turns.
              const double sweep =
                  (0.1 + 0.65 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * t))) * 2 * std::numbers::pi;
              const double start = 2 * std::numbers::pi * (1.5 * t);
              const auto from = onCircle(centre, r, start);
              const auto to = onCircle(centre, r, start + sweep);
              view::Path arc;
              // Two arcs of this radius turning the same way can't both be meant: the large-arc
              // flag picks the longer one once the sweep passes half a turn. The sweep runs from
              // 0.1 of a turn (36 degrees) at t = 0 to 0.75 (270 degrees) at t = 0.5, so the two
              // end points never coincide.
              arc.moveTo(from).arcTo(r, r, 0, sweep > std::numbers::pi, true, to);
              canvas.strokePath(arc, {.width = ring.stroke, .color = ring.color, .cap = view::LineCap::round});
            },
        .repaint = turn,
        .size = view::Size{ring.size, ring.size}};
  }

 private:
  std::shared_ptr<view::Animation> turn_;
};

}  // namespace

std::shared_ptr<view::StateBase> ProgressRing::createState() const { return std::make_shared<ProgressRingState>(); }

View FxError::build(view::Context&) const {
  FxEmpty shown{.title = "Something went wrong"};
  try {
    // Rethrowing is how a stored exception is sorted by type. The null check is needed because
    // std::rethrow_exception requires a non-null pointer; a null error, like one that is no
    // std::exception, keeps the general title without a message.
    if (error) std::rethrow_exception(error);
  } catch (const core::SourceUnreachable& e) {
    shown.title = e.what();
  } catch (const std::exception& e) {
    shown.message = e.what();
  } catch (...) {
  }
  if (onRetry) shown.action = FxPill{.label = "Retry", .onTap = onRetry, .icon = namedIcon("refresh-cw"), .height = 32};
  return shown;
}

View FxLoading::build(view::Context& context) const {
  return view::Center{.child = view::Semantics{
                          .role = view::Role::none,
                          .label = "Loading",
                          .child = ProgressRing{.size = 22, .stroke = 2, .color = theme::fxOf(context).colors.faint}}};
}

View FxSpinner::build(view::Context& context) const {
  return ProgressRing{.size = size, .stroke = 1.5, .color = theme::fxOf(context).colors.accentSoft};
}

View Unavailable::build(view::Context&) const {
  // The builder runs again during the glide, so it captures copies of the fields and not `this`.
  const auto child = this->child;
  const bool off = this->off, grey = this->grey;
  // Only the look follows the animated value. The barrier and the two exclusions take `off`
  // itself, so the child stops reacting at the start of the fade and reacts again at the start of
  // the return.
  return view::AnimatedValue{
      .value = off ? 1.0 : 0.0,
      .duration = kUnavailableGlide,
      .curve = view::curves::easeOut,
      .builder = [child, off, grey](view::Context&, double v) -> View {
        // One shape whether off or not: the child keeps its state when it turns
        // off and on.
        View shown = view::Opacity{.opacity = 1 - kUnavailableDim * v,
                                   .child = view::Desaturate{.amount = grey ? v : 0, .child = child}};
        // Kept from assistive technology while off, and no node of its own while on: a Semantics here would be
        // a nameless panel around every button it wraps.
        return view::ExcludeSemantics{
            .exclude = off,
            .child = view::Barrier{.ignore = off, .child = view::ExcludeFocus{.exclude = off, .child = shown}}};
      }};
}

View OffBadge::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const Color ink = onArt ? Color(0xFFEDECE6) : fx.colors.faint;
  return Box{.padding = {5, 2, 5, 2},
             .fill = onArt ? Color(0xB30A0A09) : Color::transparent,
             .radius = 4,
             .border = {onArt ? 0.0 : 1.0, onArt ? Color::transparent : fx.colors.border},
             .child = view::Row{.children = {FxIcon{.icon = powerIcon(), .size = 10, .color = ink}, view::Gap{4},
                                             Mono{.text = "OFF", .size = 10, .color = ink}},
                                .shrink = true}};
}

View AddMusicButton::build(view::Context&) const {
  return FxPill{
      .label = kAddMusic, .onTap = onTap, .icon = namedIcon("folder-plus"), .prominent = prominent, .height = height};
}

View FxEmptyCollection::build(view::Context&) const {
  // Without a handler the action is an empty View, so no dead button is shown.
  return FxEmpty{.title = kEmptyCollectionTitle,
                 .message = kEmptyCollectionMessage,
                 .action = onAddMusic ? View(AddMusicButton{.onTap = onAddMusic, .height = 32}) : View()};
}

}  // namespace fx
