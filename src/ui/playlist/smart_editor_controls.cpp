/*
 * Builds the editor's small controls as views that draw from the current theme and keep no state
 * of their own. Hover picks the colours, an inner focusable handles the tap and the focus ring,
 * and the caller's callback does the work. The drop box also finds its own place on screen when
 * tapped, so that its menu opens under it at a matching width. Values the nested builders need are
 * copied into them, since those builders run after the outer call has returned.
 */
#include "ui/playlist/smart_editor_controls.hpp"

#include <algorithm>
#include <utility>

#include "base/async.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {

/// The dashed outline of "Add rule": dashes 4 long every 7, 1 wide.
void paintDashed(view::Canvas& canvas, view::Size size, view::Color color) {
  // Inset by half the line width, so the stroke stays inside the given size. For 100 by 32 the
  // rectangle is 99 by 31 starting at 0.5, and its line covers 0 to 100 across. Half of that
  // height, 15.5, then makes the ends fully round.
  const view::Rect box{0.5, 0.5, size.width - 1, size.height - 1};
  canvas.strokeRounded(box, view::Radii::all(box.height / 2),
                       view::Stroke{.width = 1, .color = color, .dashes = {4, 3}});
}

}  // namespace

View DropBox::build(view::Context&) const {
  // The tap action and both builders run later, when this object may be gone, so they hold a copy
  // instead of `this`.
  const DropBox d = *this;
  view::Handle<> here;
  // The handle is attached to the focusable below and is looked up only at the tap. With no
  // element behind it the tap does nothing.
  view::Action open = [here, d] {
    if (auto* element = here.element()) d.open(*element);
  };
  return view::Hover{.builder = [d, here, open](view::Context& c, bool hovered) -> View {
    const auto& fx = theme::fxOf(c);
    const auto fill = hovered ? fx.colors.hover : fx.colors.raised;
    return View(fx::FxFocusable{
                    .onTap = open,
                    .builder = [d, fill](view::Context& c, bool ring) -> View {
                      const auto& fx = theme::fxOf(c);
                      return fx::withFocusRing(
                          c,
                          Box{.width = d.width,
                              .height = kSmartControlHeight,
                              .padding = {12, 0, 10, 0},
                              .fill = fill,
                              .radius = 8,
                              .border = {.width = 1, .color = fx.colors.border},
                              .child = view::Row{.children = {view::Expanded{.child = view::Text{d.label,
                                                                                                 fx.row,
                                                                                                 {.maxLines = 1,
                                                                                                  .ellipsis = true}}},
                                                              view::Gap{6},
                                                              fx::FxIcon{.icon = fx::namedIcon("chevron-down"),
                                                                         .size = 14,
                                                                         .color = fx.colors.faint}},
                                                 .cross = view::CrossAxis::center}},
                          ring, 8);
                    },
                    .label = d.name + ": " + d.label})
        .withHandle(here);
  }};
}

// The menu's minimum width follows the box as laid out, else its set width, else 160, and is held
// between 160 and 320. A box 120 wide gives 160, one 240 wide gives 240 and one 500 wide gives
// 320.
void DropBox::open(view::Context& context) const {
  const double shown = context.hasSize() ? context.globalRect().width : width.value_or(160);
  const double wide = std::clamp(shown, 160.0, 320.0);
  // `entries` is called at each opening, so the marks show the choice as it is then. The menu runs
  // as a spawned task, and this call does not wait for it to close.
  base::spawn(fx::showFxMenuBelow(context, entries(), fx::MenuAlign::bottomLeft, {.minWidth = wide}));
}

// Ink and outline change together on hover. They are worked out in the outer builder and handed by
// value to the inner one, which alone knows about the focus ring.
View AddRuleButton::build(view::Context&) const {
  const auto tap = onTap;
  return view::Hover{.builder = [tap](view::Context& c, bool hovered) -> View {
    const auto& fx = theme::fxOf(c);
    const auto ink = hovered ? fx.colors.text : fx.colors.muted;
    const auto line = hovered ? fx.colors.muted : fx.colors.border;
    const auto style = fx.row.withColor(ink);
    return fx::FxFocusable{
        .onTap = tap,
        .builder = [ink, line, style](view::Context& c, bool ring) -> View {
          // The row keeps the outline to the button's own width.
          return view::Row{
              .children = {fx::withFocusRing(
                  c,
                  view::CustomPaint{
                      .painter = [line](view::Canvas& canvas, view::Size size) { paintDashed(canvas, size, line); },
                      .child =
                          Box{.height = 32,
                              .padding = view::Insets::horizontal(14),
                              .child =
                                  view::Row{.children = {fx::FxIcon{
                                                             .icon = fx::namedIcon("plus"), .size = 14, .color = ink},
                                                         view::Gap{6}, view::Text{"Add rule", style, {.wrap = false}}},
                                            .cross = view::CrossAxis::center,
                                            .shrink = true}}},
                  ring, 16)},
              .shrink = true};
        },
        .label = "Add rule"};
  }};
}

// Never wraps, so a suffix of several words stays on one line beside the value.
View smartSuffix(view::Context& c, const std::string& text) {
  const auto& fx = theme::fxOf(c);
  return Box{.padding = {6, 0, 12, 0},
             .align = view::Alignment::center(),
             .child = view::Text{text, fx.small.withColor(fx.colors.faint), {.wrap = false}}};
}

// An entry that is not chosen gets an empty trailing view. `chosen` is fixed when the entry is
// made, so a list must be built anew to move the mark after a pick.
fx::FxMenuEntry smartChoice(std::string label, bool chosen, view::Action pick) {
  return fx::FxMenuEntry{.label = std::move(label),
                         .trailing = chosen ? View(fx::FxIcon{.icon = fx::namedIcon("check"), .size = 14}) : View(),
                         .onTap = std::move(pick),
                         .accent = chosen};
}

}  // namespace ui::playlist
