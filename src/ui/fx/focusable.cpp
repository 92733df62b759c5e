/*
 * Turns keyboard, pointer and assistive input into the same few callbacks, and draws the focus
 * ring that shows where the keyboard is. A list row nests hover, semantics, card focus and
 * gestures in that order: keys are answered by the card focus, clicks and long presses by the
 * gestures, and assistive presses by the semantics. The ring exists in two forms, strokes on a
 * canvas and bordered layers in a stack, both measured from a `FocusRing` taken from the theme.
 * Handlers and builders capture copies, since they run after the build that made them.
 */
#include "ui/fx/focusable.hpp"

#include <algorithm>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"

namespace fx {

view::View FxFocusable::build(view::Context&) const {
  const bool enabled = static_cast<bool>(onTap);
  auto tap = onTap;
  auto make = builder;
  // An explicit role wins; otherwise it matters whether `pressed` is set, not what it holds, so a
  // toggle that is currently off (`pressed` = false) is still announced as a toggle.
  return view::Semantics{.role = role.value_or(pressed ? view::Role::toggle : view::Role::button),
                         .label = label,
                         .tooltip = tooltip,
                         .enabled = enabled,
                         .checked = pressed,
                         .selected = selected,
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
                             .onFocusChange = onFocusChange,
                             .autofocus = autofocus,
                             .enabled = enabled}};
}

// Only `onOpen` decides whether the card is enabled; a card given just a menu is built disabled.
view::View FxCardFocus::build(view::Context& context) const {
  auto open = onOpen;
  auto menu = onMenu;
  auto make = builder;
  const view::ContextRef self(context);
  return view::Focusable{
      .onKey =
          [open, menu, self](const view::KeyEvent& event) {
            if (event.action == view::KeyAction::up) return false;
            // Tested before activation and only taken when there is a menu; without one the key
            // falls through to the activation test below.
            if (isMenuKey(event) && menu) {
              if (event.action == view::KeyAction::down) {
                // The card's place is read at the key press rather than at build, as it may have
                // moved since. A card at (100, 50) sized 200 by 80 opens its menu at (200, 130);
                // if the context is gone, a default rectangle stands in.
                const auto* held = self.get();
                const view::Rect card = held ? held->globalRect() : view::Rect{};
                menu({card.center().x, card.bottom()});
              }
              // Repeats of a held menu key are consumed too, without calling `menu` again.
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

view::View FxListRow::build(view::Context&) const {
  // The whole row is copied because the builder runs again on later hover changes, when this
  // struct may no longer exist.
  const auto row = *this;
  return view::Hover{
      .builder = [row](view::Context&, bool hovered) -> view::View {
        return view::Semantics{
            .role = view::Role::listItem,
            .label = row.label,
            .onPress = row.onOpen,
            .child = FxCardFocus{
                .onOpen = row.onOpen, .onMenu = row.onMenu, .builder = [row, hovered](view::Context& c, bool ring) {
                  // The ring is a layer of its own, so that the plate keeps its state as the ring comes and goes.
                  return view::View(view::Gestures{
                      .onTap = row.onOpen,
                      .onLongPress = row.onMenu,
                      .onSecondaryTap = row.onMenu,
                      .child = view::Box{
                          .padding = view::Insets::horizontal(row.side),
                          .child = view::Stack{.children = {row.plate ? row.plate(c, hovered, ring) : view::View(),
                                                            focusRingLayer(c, ring, row.radius)},
                                               .fit = view::StackFit::expand}}});
                }}};
      },
      .cursor = onOpen ? std::optional(view::Cursor::click) : std::nullopt};
}

bool isMenuKey(const view::KeyEvent& event) {
  // The modifiers are compared as a whole, so Ctrl+Shift+F10 does not match.
  return (event.key == "Menu" && !event.modifiers.any()) ||
         (event.key == "F10" && event.modifiers == view::Modifiers{.shift = true});
}

FocusRing FocusRing::of(const theme::FxTheme& fx) {
  return {.band = fx.metrics.focusRing,
          .edge = fx.metrics.focusRingEdge,
          .color = fx.colors.focusRing,
          .edgeColor = fx.colors.focusRingEdge};
}

FocusRing FocusRing::standard() { return of(theme::builtInTheme()); }

void FocusRing::paint(view::Canvas& canvas, const view::Rect& r, const view::Radii& radii) const {
  // The dark stroke under the band shows as a hairline on each side of it.
  const auto stroke = [&](double inset, double strokeWidth, view::Color c) {
    // A stroke is centred on its path, so the path lies half a stroke further in, and the corner
    // radii shrink by the same distance, stopping at square.
    const double at = inset + strokeWidth / 2;
    view::Radii inner = radii;
    for (double* v : {&inner.topLeft, &inner.topRight, &inner.bottomRight, &inner.bottomLeft})
      *v = std::max(0.0, *v - at);
    canvas.strokeRounded({r.x + at, r.y + at, r.width - 2 * at, r.height - 2 * at}, inner,
                         {.width = strokeWidth, .color = c});
  };
  // The wide edge stroke must come first or it would hide the band. With `band` 2 and `edge` 1 it
  // covers 0 to 4 px inwards, then the band covers 1 to 3, leaving 1 px dark on either side.
  stroke(0, width(), edgeColor);
  stroke(edge, band, color);
}

view::View focusRingLayer(view::Context& context, bool ring, double radius, bool circle, double outset) {
  // The empty view still takes its place among a stack's children, so the siblings keep their
  // positions.
  if (!ring) return {};
  return focusRingLayer(FocusRing::of(theme::fxOf(context)), radius, circle, outset);
}

view::View focusRingLayer(const FocusRing& look, double radius, bool circle, double outset) {
  // The dark band under the accent shows as a hairline on each side of it.
  const auto layer = [&](double inset, double width, view::Color color) {
    // A negative inset reaches beyond the parent and enlarges the radius to match: radius 8 with
    // `outset` 2 gives the outer layer an inset of -2 and a radius of 10, keeping the corners
    // concentric.
    return view::View(view::Positioned{
        .left = inset,
        .top = inset,
        .right = inset,
        .bottom = inset,
        .child = view::Box{
            .radius = circle ? 0 : std::max(0.0, radius - inset), .circle = circle, .border = {width, color}}});
  };
  return view::Positioned::fill(view::Stack{
      .children = {layer(-outset, look.width(), look.edgeColor), layer(look.edge - outset, look.band, look.color)}});
}

view::View withFocusRing(view::Context& context, view::View child, bool ring, double radius, bool circle,
                         double outset) {
  // The same shape with the ring and without: the child keeps its elements as the ring comes and goes, so a
  // focusable inside it (a chip's own button) keeps the focus it was just given.
  return view::Stack{.children = {std::move(child), focusRingLayer(context, ring, radius, circle, outset)},
                     .fit = view::StackFit::pass};
}

}  // namespace fx
