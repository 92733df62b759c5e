#include "ui/fx/focusable.hpp"

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"

namespace fx {

namespace {
constexpr double kRingWidth = 1.5;
}

view::View FxFocusable::build(view::Context&) const {
  const bool enabled = static_cast<bool>(onTap);
  auto tap = onTap;
  auto make = builder;
  return view::Semantics{.role = view::Role::button,
                         .label = label,
                         .tooltip = tooltip,
                         .enabled = enabled,
                         .onPress = onTap,
                         .child = view::Focusable{
                             .onKey =
                                 [tap](const view::KeyEvent& event) {
                                   // A held key presses once: the repeats are swallowed so that they reach nothing
                                   // else.
                                   if (!tap || event.action == view::KeyAction::up || !view::isActivation(event))
                                     return false;
                                   if (event.action == view::KeyAction::down) tap();
                                   return true;
                                 },
                             .builder = [make, tap, enabled](view::Context& c, bool, bool ring) -> view::View {
                               return view::Tap{.onTap = tap, .child = make ? make(c, ring && enabled) : view::View()};
                             },
                             .enabled = enabled}};
}

view::View withFocusRing(view::Context& context, view::View child, bool ring, double radius, bool circle) {
  if (!ring) return child;
  const auto& fx = theme::fxOf(context);
  return view::Stack{.children = {std::move(child), view::Positioned::fill(view::Box{
                                                        .radius = circle ? 0 : radius,
                                                        .circle = circle,
                                                        .border = {kRingWidth, fx.colors.accentSoft},
                                                    })}};
}

}  // namespace fx
