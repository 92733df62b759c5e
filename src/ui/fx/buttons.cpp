/*
 * Composes the buttons out of smaller views in nested builders: hover picks ink and fill, the
 * focusable adds press handling and reports whether the focus ring shows, and an animated box
 * eases between the resulting looks. An empty `onTap` is the single sign of a disabled button; it
 * drives the dimming and the cursor of the icon buttons and pills. The builders run after `build`
 * has returned, so they work on a copy of the button and look the theme up again from the context
 * they are handed. The play circle stands apart, with its own semantics and tap handling and no
 * hover look.
 */
#include "ui/fx/buttons.hpp"

#include <algorithm>

#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/tip.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace fx {

using view::Alignment;
using view::Box;
using view::View;

namespace {

constexpr double kDisabledIconButton = 0.4;
constexpr double kDisabledPill = 0.45;
constexpr double kSquareRadius = 6;
constexpr double kRound = 999;
constexpr double kActiveDot = 4;

/// The caption over an icon sits inside the icon's ring (the step arrows: a circle of radius 9 in 24 with a stroke of
/// 2), so it is kept about as wide as the square that fits in the ring's inside, with a little air to the stroke.
constexpr double kInsideRing = 0.44;

/// The caption over (or instead of) an icon, scaled down to fit the button, or over an icon the inside of its ring.
View captionOver(const FxIconButton& b, Color ink) {
  // An icon without paths counts as no icon. With the default 32 box and 18 icon, a caption over
  // the icon is set at 7.56 in a width of 7.92, while one standing alone is set at 11.52 in a
  // width of 26.
  const bool over = !b.icon.paths.empty();
  const double size = b.iconSize * (over ? 0.42 : 0.64);
  const double room = over ? std::min(b.box - 6, b.iconSize * kInsideRing) : b.box - 6;
  return Box{.width = room,
             .align = Alignment::center(),
             .child = view::ScaleDown{.child = view::Text{b.caption, theme::monoAt(size, ink, 600), {.wrap = false}}}};
}

}  // namespace

// Wraps the square in hover, opacity and focus layers, and in a tip only when there is a tooltip.
// The name handed to assistive technology is the first non-empty one of `label`, `tooltip` and
// `caption`, so a button with an icon alone needs one of the first two.
View FxIconButton::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const bool enabled = static_cast<bool>(onTap);
  // The builders capture this copy instead of `this`, because they can run after the view that
  // built them is gone.
  const FxIconButton b = *this;
  // An explicit colour wins over the lime of `active`; muted is what remains when neither is set.
  const Color rest = color ? *color : active ? fx.colors.lime : fx.colors.muted;
  View button = view::Hover{
      .builder = [b, enabled, rest](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        const bool round = b.outlined || b.filled;
        // A filled button keeps its ink under the pointer. Otherwise hover brightens the ink to
        // the text colour, even over an explicit `color`, but not for an active button, whose
        // colour carries its state, nor for a disabled one.
        const Color ink = b.filled ? fx.colors.base : hovered && enabled && !b.active ? fx.colors.text : rest;
        // At rest the fill is the raised colour at opacity 0 instead of plain transparent, so the
        // hover animation changes only the opacity and not the hue.
        const Color fill = b.filled ? fx.colors.text : fx.colors.raised.withOpacity(hovered && enabled ? 1 : 0);
        return view::Opacity{
            .opacity = enabled ? 1 : kDisabledIconButton,
            .child = FxFocusable{
                .onTap = b.onTap,
                .builder = [b, ink, fill, round](view::Context& c, bool ring) -> View {
                  const auto& fx = theme::fxOf(c);
                  std::vector<View> layers;
                  layers.push_back(FxIcon{.icon = b.icon, .size = b.iconSize, .color = ink});
                  // Pushed after the icon so that it is painted on top of it.
                  if (!b.caption.empty()) layers.push_back(captionOver(b, ink));
                  std::vector<View> stack = {view::AnimatedBox{
                      .box = Box{.width = b.box,
                                 .height = b.box,
                                 .align = Alignment::center(),
                                 .fill = fill,
                                 .radius = round ? b.box / 2 : kSquareRadius,
                                 .border = {b.outlined ? 1.0 : 0.0, b.outlined ? fx.colors.border : Color::transparent},
                                 .child = view::Stack{.children = layers, .align = Alignment::center()}},
                      .duration = fx.motion.hover}};
                  // A badge takes the place of the dot, so the two are not shown together; the
                  // badge itself does not depend on `active`.
                  if (b.active && !b.badge) {
                    // Centred by hand from the left edge: (32 - 4) / 2 = 14 for the default box.
                    stack.push_back(view::Positioned{
                        .left = (b.box - kActiveDot) / 2,
                        .bottom = 2,
                        .child =
                            Box{.width = kActiveDot, .height = kActiveDot, .fill = fx.colors.lime, .circle = true}});
                  }
                  if (b.badge) stack.push_back(view::Positioned{.top = 2, .right = 1, .child = b.badge});
                  // The ring gets the same corner radius and roundness as the box, so that it
                  // follows its outline; change them together.
                  return withFocusRing(c, view::Stack{.children = stack}, ring, kSquareRadius, round);
                },
                .label = !b.label.empty()    ? b.label
                         : b.tooltip.empty() ? b.caption
                                             : b.tooltip,
                .tooltip = b.tooltip,
                .pressed = b.pressed}};
      },
      .cursor = enabled ? view::Cursor::click : view::Cursor::basic};
  // Without a text there is nothing to show on hover, so the bare button is returned.
  if (tooltip.empty()) return button;
  return FxTip{.text = tooltip, .side = TipSide::bottom, .child = button};
}

// Only fixes the measures and the outline; disabling, hover and naming come from FxIconButton,
// with the tooltip serving as the name as no label is passed.
View RoundAction::build(view::Context& context) const {
  return FxIconButton{.icon = icon,
                      .onTap = onTap,
                      .tooltip = tooltip,
                      .box = 42,
                      .iconSize = 18,
                      .color = theme::fxOf(context).colors.muted,
                      .outlined = true};
}

// Lays out icon, label and chevron in a row that shrinks to its content, so the width follows the
// label while the height is fixed by `height`. `readAs`, when given, replaces the label for
// assistive technology only; the text on the pill stays.
View FxPill::build(view::Context& context) const {
  const bool enabled = static_cast<bool>(onTap);
  const FxPill p = *this;
  return view::Hover{
      .builder = [p, enabled](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        // The two flags look the same here; either one switches ink, fill and border together.
        const bool lime = p.primary || p.prominent;
        const Color ink = lime ? fx.colors.limeInk : fx.colors.text;
        const Color fill = lime      ? fx.colors.limeFill.withOpacity(hovered ? 0.9 : 1)
                           : hovered ? fx.colors.hover
                                     : fx.colors.raised;
        // A side that ends in an icon or chevron gets less padding than one that ends in text. A
        // compact pill with icon and chevron has 10 on both sides; a full-size one with the label
        // alone has 18 on the left and 20 on the right.
        const double left = !p.icon ? 18 : p.compact ? 10 : 16;
        const double right = p.dropdown ? (p.compact ? 10 : 14) : p.compact ? 14 : 20;
        return view::Opacity{
            .opacity = enabled ? 1 : kDisabledPill,
            .child = FxFocusable{
                .onTap = p.onTap,
                .builder = [p, ink, fill, left, right, lime](view::Context& c, bool ring) -> View {
                  const auto& fx = theme::fxOf(c);
                  std::vector<View> row;
                  if (p.icon) {
                    row.push_back(FxIcon{.icon = *p.icon, .size = p.compact ? 15.0 : 18.0, .color = ink});
                    row.push_back(view::Gap{8});
                  }
                  row.push_back(view::Text{p.label,
                                           fx.body.withSize(p.compact ? 12.5 : 14).withWeight(600).withColor(ink),
                                           {.wrap = false}});
                  // The chevron brings its own gap, so a pill without a menu ends right after its
                  // label.
                  if (p.dropdown) {
                    row.push_back(view::Gap{p.compact ? 4.0 : 6.0});
                    row.push_back(FxIcon{.icon = chevronDownIcon(), .size = p.compact ? 13.0 : 15.0, .color = ink});
                  }
                  // Half the height is the radius of the round ends, 18 for the default 36, so the
                  // ring runs parallel to them.
                  return withFocusRing(
                      c,
                      view::AnimatedBox{
                          .box = Box{.height = p.height,
                                     .padding = {left, 0, right, 0},
                                     .fill = fill,
                                     .radius = kRound,
                                     .border = {lime ? 0.0 : 1.0, lime ? Color::transparent : fx.colors.border},
                                     .child = view::Row{.children = row, .shrink = true}},
                          .duration = fx.motion.hover},
                      ring, p.height / 2);
                },
                .label = p.readAs.empty() ? p.label : p.readAs,
                .onFocusChange = p.onFocusChange}};
      },
      .cursor = enabled ? view::Cursor::click : view::Cursor::basic};
}

// Announces itself as a button and hands the same action to both the semantics and the tap area,
// so assistive technology and pointer do the same thing. Without `onTap` it is reported as
// disabled but looks the same.
View FxPlayCircle::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // A local copy, so marking its paths as filled below leaves other uses of the icon alone.
  FxIconData play = namedIcon("play");
  // `filled` holds indices into `paths`; listing each one turns the outlined triangle solid.
  for (int i = 0; i < static_cast<int>(play.paths.size()); ++i) play.filled.push_back(i);
  return view::Semantics{
      .role = view::Role::button,
      .label = label,
      .enabled = static_cast<bool>(onTap),
      .onPress = onTap,
      .child = view::Tap{
          .onTap = onTap,
          .child = Box{.width = size,
                       .height = size,
                       .align = Alignment::center(),
                       .fill = fx.colors.limeFill,
                       .circle = true,
                       .shadows = {{.color = 0x66000000, .offset = {0, 6}, .blur = 16}},
                       // The triangle's weight sits left of its box: nudge it to look centred.
                       .child = view::Transform::translate(
                           size * 0.03, 0, FxIcon{.icon = play, .size = size * 0.43, .color = fx.colors.limeInk})}}};
}

}  // namespace fx
