#include "ui/fx/focusable.hpp"

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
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

view::View FxCardFocus::build(view::Context& context) const {
  auto open = onOpen;
  auto menu = onMenu;
  auto make = builder;
  const view::ContextRef self(context);
  return view::Focusable{
      .onKey =
          [open, menu, self](const view::KeyEvent& event) {
            if (event.action == view::KeyAction::up) return false;
            const bool menuKey = (event.key == "Menu" && !event.modifiers.any()) ||
                                 (event.key == "F10" && event.modifiers == view::Modifiers{.shift = true});
            if (menuKey && menu) {
              if (event.action == view::KeyAction::down) {
                const auto* held = self.get();
                const view::Rect card = held ? held->globalRect() : view::Rect{};
                menu({card.center().x, card.bottom()});
              }
              return true;
            }
            if (!open || !view::isActivation(event)) return false;
            // A held key opens once.
            if (event.action == view::KeyAction::down) open();
            return true;
          },
      .builder = [make](view::Context& c, bool, bool ring) { return make ? make(c, ring) : view::View(); },
      .enabled = static_cast<bool>(onOpen)};
}

view::View focusRingLayer(view::Context& context, bool ring, double radius, bool circle) {
  if (!ring) return {};
  const auto& fx = theme::fxOf(context);
  return view::Positioned::fill(view::Box{
      .radius = circle ? 0 : radius,
      .circle = circle,
      .border = {kRingWidth, fx.colors.accentSoft},
  });
}

view::View withFocusRing(view::Context& context, view::View child, bool ring, double radius, bool circle) {
  if (!ring) return child;
  return view::Stack{.children = {std::move(child), focusRingLayer(context, ring, radius, circle)}};
}

}  // namespace fx
