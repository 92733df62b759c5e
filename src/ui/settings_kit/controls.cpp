/*
 * Builds the small controls from the values in their structs: colours are picked by kind, tone,
 * hover or selection, and the result is a tree of boxes, rows and text. The pressable ones hand
 * KitPressable an action and a builder, which receives the hover flag and draws the matching look.
 * Those builders capture copies, because they can run after the struct that made them is gone.
 * Changes of look mostly pass through AnimatedBox, so a new colour fades in instead of jumping.
 */
#include "ui/settings_kit/controls.hpp"

#include <algorithm>

#include "theme/fx_theme.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace kit {

using view::Alignment;
using view::Box;
using view::Insets;
using view::View;

namespace {

constexpr base::Duration kBoxMotion{120};
constexpr base::Duration kSwitchMotion{150};
// Far larger than half the height of the controls here, which asks for fully rounded ends whatever
// the height.
constexpr double kRound = 999;
constexpr double kDisabledButton = 0.45;
constexpr double kDisabledIconButton = 0.4;

// Each colour comes as a rest and hover pair. lookOf fills the fields by position, so changing
// their order here means changing its rows too.
struct ButtonLook {
  Color fill, fillHover, border, borderHover, ink, inkHover;
};

// Secondary is the case after the switch, and so also the look of an unlisted kind. Quiet and
// danger rest on their hover colour at zero alpha, not on plain transparent: from 0x009D85FF to
// 0x249D85FF the colour stays the same and the fade changes alpha alone.
ButtonLook lookOf(KitButtonKind kind) {
  switch (kind) {
    case KitButtonKind::primary:
      return {0xFFE9FF3B, 0xFFF3FF86, 0xFFE9FF3B, 0xFFF3FF86, 0xFF121212, 0xFF121212};
    case KitButtonKind::quiet:
      return {0x009D85FF, 0x249D85FF, Color::transparent, Color::transparent, 0xFFC9BCFF, 0xFFC9BCFF};
    case KitButtonKind::danger:
      return {0x00FF7878, 0x1AFF7878, Color::transparent, Color::transparent, 0xFFFF9E9E, 0xFFFF9E9E};
    case KitButtonKind::secondary:
      break;
  }
  return {0xFF1C1C22, 0xFF25252D, 0xFF30303A, 0xFF3C3C47, kInk, 0xFFFFFFFF};
}

// Filled by position like ButtonLook. `dot` is used only when the pill asks for a dot.
struct StatusLook {
  Color fill, border, ink, dot;
};

// Chosen over the button version by its argument type. The ok and accent tones have a transparent
// border, which KitStatus reads as no border at all; neutral is the fallback after the switch.
StatusLook lookOf(KitTone tone) {
  switch (tone) {
    case KitTone::ok:
      return {0x1A3DDC84, Color::transparent, 0xFF6FE3A2, 0xFF3DDC84};
    case KitTone::accent:
      return {0xFF1D1830, Color::transparent, 0xFFC9BCFF, 0xFF9D85FF};
    case KitTone::warn:
      return {0xFF2A2414, 0xFF4A3D1C, 0xFFF0CF7A, 0xFFF0CF7A};
    case KitTone::neutral:
      break;
  }
  return {0xFF1F1F26, 0xFF2C2C35, 0xFFB4B4BE, 0xFFB4B4BE};
}

}  // namespace

View KitButton::build(view::Context&) const {
  const auto look = lookOf(kind);
  const bool quiet = kind == KitButtonKind::quiet;
  // A quiet button ignores `height`, so setting it together with that kind has no effect.
  const double h = quiet ? 26 : height;
  const auto b = *this;
  // The dimming and the dead press come from the same empty `onPress`: it lowers the opacity here
  // and is passed on as an empty tap action.
  return view::Opacity{
      .opacity = onPress ? 1 : kDisabledButton,
      .child = KitPressable{.onTap = onPress,
                            .builder = [b, look, quiet, h](view::Context&, bool hovered) -> View {
                              const Color ink = hovered ? look.inkHover : look.ink;
                              std::vector<View> content;
                              // `leading` wins when both it and `icon` are set. It is drawn as
                              // given, while the icon takes the ink of the current hover state.
                              if (b.leading) {
                                content.push_back(b.leading);
                                content.push_back(view::Gap{7});
                              } else if (b.icon) {
                                content.push_back(fx::FxIcon{.icon = *b.icon, .size = 14, .color = ink});
                                content.push_back(view::Gap{7});
                              }
                              const auto style = kitStyle(12.5, {.color = ink, .weight = 550});
                              // Flexible lets a long label give way on its single line when the
                              // button has less room than the text wants.
                              content.push_back(view::Flexible{.child = view::Text{b.label, style, view::kSingleLine}});
                              const double pad = quiet ? 10 : 14;
                              // Zero means no least width, and the button then hugs its content
                              // unless it expands.
                              double least = 0;
                              if (!b.widestLabel.empty()) {
                                // Measured in the same style the label is drawn with, or the
                                // reserved width would not match the other label. If that label
                                // measures 90, a secondary button gets 90 + 2 * 14 = 118, and a
                                // quiet one 90 + 2 * 10 = 110.
                                least = view::measureText(b.widestLabel, style).width + 2 * pad;
                                // Room for the mark and its gap, which brings the 118 of a
                                // secondary button to 139. A `leading` view is counted as 14 wide,
                                // like the icon, so it should be about that size.
                                if (b.leading || b.icon) least += 14 + 7;
                              }
                              // The content is centred only when a least width is set, because the
                              // box can then be wider than what it holds. `expand` works through
                              // the row instead: it stops shrinking and takes the width on offer,
                              // with its children centred.
                              return view::AnimatedBox{
                                  .box =
                                      Box{.height = h,
                                          .minWidth = least,
                                          .padding = Insets::horizontal(pad),
                                          .align = least > 0 ? std::optional(view::Alignment::center()) : std::nullopt,
                                          .fill = hovered ? look.fillHover : look.fill,
                                          .radius = kRound,
                                          .border = {1, hovered ? look.borderHover : look.border},
                                          .child = view::Row{.children = content,
                                                             .main = view::MainAxis::center,
                                                             .cross = view::CrossAxis::center,
                                                             .shrink = !b.expand}},
                                  .duration = kBoxMotion};
                            },
                            .ringRadius = kRound,
                            .label = label}};
}

// Works like KitButton but with a fixed size and no visible text, so `label` is the name handed to
// KitPressable and should say what the icon does.
View KitIconButton::build(view::Context&) const {
  const auto b = *this;
  return view::Opacity{
      .opacity = onPress ? 1 : kDisabledIconButton,
      .child = KitPressable{.onTap = onPress,
                            .builder = [b](view::Context&, bool hovered) -> View {
                              // The resting fill is the plain hover fill at zero alpha, so the
                              // fade starts from the same grey. `danger` shows on hover only; at
                              // rest such a button looks like the others.
                              const Color fill = !hovered ? Color(0x0022222A) : b.danger ? 0x1AFF7878 : 0xFF22222A;
                              const Color ink = !hovered ? Color(0xFF85858F) : b.danger ? 0xFFFF9E9E : kInk;
                              return view::AnimatedBox{
                                  .box = Box{.width = 30,
                                             .height = 30,
                                             .align = Alignment::center(),
                                             .fill = fill,
                                             .radius = 8,
                                             .child = fx::FxIcon{.icon = b.icon, .size = 15, .color = ink}},
                                  .duration = kBoxMotion};
                            },
                            .ringRadius = 8,
                            .label = label,
                            .tooltip = tooltip}};
}

// The text serves both as what is drawn and as the label for KitPressable. An empty `onTap` is
// passed on as it is and the link is not dimmed, unlike the buttons.
View KitLink::build(view::Context&) const {
  const auto l = *this;
  return KitPressable{.onTap = onTap,
                      .builder = [l](view::Context&, bool hovered) -> View {
                        return view::Text{l.text,
                                          kitStyle(l.size, {.color = hovered ? 0xFFD9D0FF : 0xFFB9A8FF, .weight = 500}),
                                          {.wrap = false}};
                      },
                      .ringRadius = 4,
                      .label = text};
}

// The switch does not flip itself: a tap reports the opposite of `value`, and the knob moves once
// the caller builds it again with the new one. Two taps before that rebuild report the same value
// twice, since `on` is fixed at build time.
View KitSwitch::build(view::Context&) const {
  const bool on = value;
  auto change = onChange;
  view::Action tap;
  // `tap` stays empty without `onChange`. Wrapping it regardless would make an action that looks
  // usable and then throws std::bad_function_call when it calls the empty function.
  if (change) tap = [change, on] { change(!on); };
  return KitPressable{
      .onTap = tap,
      .builder = [on](view::Context&, bool) -> View {
        return view::AnimatedBox{
            .box = Box{.width = 36,
                       .height = 20,
                       .padding = Insets::all(2),
                       .fill = on ? Color(0xFF7C5CFF) : Color(0xFF383842),
                       .radius = kRound,
                       .child = view::AnimatedValue{.value = on ? 1.0 : 0.0,
                                                    .duration = kSwitchMotion,
                                                    .curve = view::curves::easeOut,
                                                    .builder = [on](view::Context&, double t) -> View {
                                                      // Turns t from 0..1 into a horizontal alignment from
                                                      // -1 (left) to 1 (right); at t = 0.5 the knob is
                                                      // centred at 0. The padding of 2 leaves 32 of the 36
                                                      // px, so the 16 px knob travels 16 px.
                                                      return Box{
                                                          .align = Alignment{-1 + 2 * t, 0},
                                                          .child = view::AnimatedBox{
                                                              .box = Box{.width = 16,
                                                                         .height = 16,
                                                                         .fill = on ? Color::white : Color(0xFFC4C4CC),
                                                                         .circle = true},
                                                              .duration = kSwitchMotion}};
                                                    }}},
            .duration = kSwitchMotion};
      },
      .ringRadius = 10,
      .label = label,
      .toggled = value};
}

// The tone sets all the colours together, so text, dot and outline cannot be mixed from different
// tones.
View KitStatus::build(view::Context&) const {
  const auto look = lookOf(tone);
  std::vector<View> content;
  if (dot) {
    // The dot only colours the pill's text; read alone it would claim a changed setting.
    content.push_back(view::Semantics{.hidden = true, .child = KitDot{.color = look.dot}});
    content.push_back(view::Gap{6});
  }
  content.push_back(view::Text{text, kitStyle(11, {.color = look.ink, .height = 1.0, .weight = 600}), {.wrap = false}});
  // A transparent border gets width 0 instead of an invisible 1 px line.
  return Box{.height = 20,
             .padding = Insets::horizontal(8),
             .fill = look.fill,
             .radius = kRound,
             .border = {look.border == Color::transparent ? 0.0 : 1.0, look.border},
             .child = view::Row{.children = content, .cross = view::CrossAxis::center, .shrink = true}};
}

// Carries its own spoken label because colour alone says nothing to a screen reader. A caller
// using the dot as mere decoration has to hide it, as KitStatus does.
View KitDot::build(view::Context&) const {
  return view::Semantics{.role = view::Role::image,
                         .label = "Changed from the default",
                         .child = Box{.width = 6, .height = 6, .fill = color, .circle = true}};
}

// `content` goes before `icon`; with neither, the tile is drawn empty at its full size, so the
// layout around it holds.
View KitIconTile::build(view::Context&) const {
  View inner = content;
  // The icon grows in one step, not in proportion: tiles below 44 get 17, such as the default 36,
  // and larger ones get 20.
  if (!inner && icon) inner = fx::FxIcon{.icon = *icon, .size = size >= 44 ? 20.0 : 17.0, .color = 0xFFB4B4BE};
  return Box{.width = size,
             .height = size,
             .align = Alignment::center(),
             .fill = 0xFF1F1F26,
             .radius = radius,
             .border = {bordered ? 1.0 : 0.0, 0xFF2C2C35},
             .child = inner};
}

// The width of the filled part has to be worked out from the width on offer, which is known only
// during layout, hence the LayoutBuilder. On a 200 px track a fraction of 0.25 fills 50 px, and
// 1.4 is clamped to 1 and fills all 200. This needs a bounded width from the parent.
View KitBar::build(view::Context&) const {
  const double f = std::clamp(fraction, 0.0, 1.0);
  const Color color = fill;
  return Box{.height = 4,
             .fill = 0xFF2B2B34,
             .radius = 2,
             .clip = true,
             .child = view::LayoutBuilder{.builder = [f, color](view::Context&, const view::Constraints& c) -> View {
               return Box{
                   .align = Alignment::centerLeft(),
                   .child = Box{.width = c.maxWidth * f, .height = 4, .fill = f > 0 ? color : Color::transparent}};
             }}};
}

// The mark is one circle in both states: when selected, a thick violet border closes in on a white
// fill and leaves a white centre. Using one box lets AnimatedBox move between the two. It takes no
// input itself, so the card around it must handle the press.
View KitRadio::build(view::Context&) const {
  return view::AnimatedBox{.box = Box{.width = 16,
                                      .height = 16,
                                      .fill = selected ? Color::white : Color::transparent,
                                      .circle = true,
                                      .border = selected ? view::Border{5, 0xFF7C5CFF} : view::Border{1.5, 0xFF4A4A56}},
                           .duration = kBoxMotion};
}

// The label is expanded, which pushes the hint to the right end. Baseline alignment keeps the two
// on one line of writing although the hint has its own size and line height.
View KitFieldLabel::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> line = {view::Expanded{
      .child = view::Text{label, fx.row.withWeight(600).withAxis("wght", 600).withColor(0xFFEFEDF3), {.wrap = false}}}};
  if (!hint.empty()) {
    line.push_back(view::Text{hint, fx.row.withSize(12).withHeight(1.5).withColor(0xFF8C8995), {.wrap = false}});
  }
  return view::Row{.children = line, .cross = view::CrossAxis::baseline};
}

View KitHelper::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // Line height is a factor of the font size: 19 / 13 gives lines of 19 px at size 13.
  return view::Text{text, fx.row.withHeight(19.0 / 13).withColor(0xFF8C8995)};
}

}  // namespace kit

namespace kit {

// Opacity only changes the drawing, so the pointer and the keyboard are each shut out by a wrapper
// of their own; dropping one would leave that way in open. The wrappers are present in both states
// and only their values change, so the tree around the child keeps its shape when `dim` flips.
View kitDim(View child, bool dim) {
  return view::Opacity{
      .opacity = dim ? kDimmed : 1,
      .child = view::ExcludeFocus{.exclude = dim, .child = view::Barrier{.ignore = dim, .child = std::move(child)}}};
}

}  // namespace kit
