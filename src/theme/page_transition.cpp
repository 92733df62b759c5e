/*
 * Builds a page's entering and covered looks from two animations: the route's primary drives the
 * fade and the rise, its secondary the shrink and the cover. The builder reads the panel colour
 * once per call, and the inner function turns the animations' current values into one stack of
 * input barrier, page and cover. Listen views run that function again as the primary animation
 * moves.
 */
#include "theme/page_transition.hpp"

#include "theme/fx_theme.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"

namespace theme {

namespace {
constexpr double kCoveredScale = 0.97;
constexpr double kRise = 0.02;
constexpr double kCoverUntil = 0.65;
constexpr double kFadeFrom = 0.15;
}  // namespace

view::TransitionBuilder fxPageTransition() {
  return [](view::Context& context, const view::RouteInfo& route, view::View page) -> view::View {
    const Color panel = fxOf(context).colors.panel;
    auto primary = route.primary;
    auto secondary = route.secondary;
    auto animated = [primary, secondary, page, panel](view::Context&) -> view::View {
      const double in = primary ? primary->value() : 1;
      const double covered = secondary ? secondary->value() : 0;
      // Fully covered, the page stands at 1 - 0.03 * 1 = 0.97 of its size; with no secondary
      // animation it keeps scale 1.
      const double scale = 1 - (1 - kCoveredScale) * view::curves::easeOut(covered);
      // The fade waits until 15% of the way in, so the first part of the rise goes unseen.
      const double opacity = view::curves::interval(kFadeFrom, 1, view::curves::easeOutCubic)(in);
      const double rise = 1 - view::curves::easeOutCubic(in);
      const double cover = view::curves::interval(0, kCoverUntil, view::curves::easeOut)(covered);
      return view::Stack{
          .children = {view::Positioned::fill(view::Barrier{.absorb = true, .child = view::Box{}}),
                       view::LayoutBuilder{.builder = [page, scale, opacity, rise](
                                                          view::Context&, const view::Constraints& k) -> view::View {
                         // The page starts 2% of the available height below its place: 16 px in an
                         // area 800 px high, falling to 0 as it arrives.
                         const double dy = rise * kRise * k.biggest().height;
                         return view::Transform::scale(
                             scale,
                             view::Opacity{.opacity = opacity, .child = view::Transform::translate(0, dy, page)});
                       }},
                       view::Positioned::fill(view::Barrier{
                           .ignore = true,
                           .child = view::Box{.fill = cover > 0 ? panel.withOpacity(cover) : Color::transparent}})},
          .fit = view::StackFit::expand};
    };
    if (!primary) return animated(context);
    view::View inner = view::Listen{.notifier = primary, .builder = animated};
    if (secondary) inner = view::Listen{.notifier = secondary, .builder = [inner](view::Context&) { return inner; }};
    return inner;
  };
}

}  // namespace theme
