#include "ui/playlist/smart_editor_controls.hpp"

#include <algorithm>
#include <utility>

#include "base/async.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {

/// The dashed outline of "Add rule": dashes 4 long every 7, 1 wide.
void paintDashed(view::Canvas& canvas, view::Size size, view::Color color) {
  const view::Rect box{0.5, 0.5, size.width - 1, size.height - 1};
  canvas.strokeRounded(box, view::Radii::all(box.height / 2),
                       view::Stroke{.width = 1, .color = color, .dashes = {4, 3}});
}

}  // namespace

View DropBox::build(view::Context&) const {
  const DropBox d = *this;
  view::Handle<> here;
  return view::Semantics{
      .role = view::Role::button,
      .label = d.name + ": " + d.label,
      .onPress =
          [here, d] {
            if (auto* element = here.element()) d.open(*element);
          },
      .child = view::Hover{.builder = [d, here](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        return View(view::Tap{
                        .onTap =
                            [here, d] {
                              if (auto* element = here.element()) d.open(*element);
                            },
                        .child =
                            Box{.width = d.width,
                                .height = kSmartControlHeight,
                                .padding = {12, 0, 10, 0},
                                .fill = hovered ? fx.colors.hover : fx.colors.raised,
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
                                                   .cross = view::CrossAxis::center}}})
            .withHandle(here);
      }}};
}

void DropBox::open(view::Context& context) const {
  const double shown = context.hasSize() ? context.globalRect().width : width.value_or(160);
  const double wide = std::clamp(shown, 160.0, 320.0);
  base::spawn(fx::showFxMenuBelow(context, entries(), fx::MenuAlign::bottomLeft, {.minWidth = wide}));
}

View AddRuleButton::build(view::Context&) const {
  const auto tap = onTap;
  return view::Semantics{
      .role = view::Role::button,
      .label = "Add rule",
      .onPress = tap,
      .child = view::Hover{.builder = [tap](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        const auto ink = hovered ? fx.colors.text : fx.colors.muted;
        const auto line = hovered ? fx.colors.muted : fx.colors.border;
        return view::Tap{
            .onTap = tap,
            .child = view::Row{
                .children = {view::CustomPaint{
                    .painter = [line](view::Canvas& canvas, view::Size size) { paintDashed(canvas, size, line); },
                    .child =
                        Box{.height = 32,
                            .padding = view::Insets::horizontal(14),
                            .child = view::Row{.children =
                                                   {fx::FxIcon{.icon = fx::namedIcon("plus"), .size = 14, .color = ink},
                                                    view::Gap{6},
                                                    view::Text{"Add rule", fx.row.withColor(ink), {.wrap = false}}},
                                               .cross = view::CrossAxis::center,
                                               .shrink = true}}}},
                .shrink = true}};
      }}};
}

View smartSuffix(view::Context& c, const std::string& text) {
  const auto& fx = theme::fxOf(c);
  return Box{.padding = {6, 0, 12, 0},
             .align = view::Alignment::center(),
             .child = view::Text{text, fx.small.withColor(fx.colors.faint), {.wrap = false}}};
}

fx::FxMenuEntry smartChoice(std::string label, bool chosen, view::Action pick) {
  return fx::FxMenuEntry{.label = std::move(label),
                         .trailing = chosen ? View(fx::FxIcon{.icon = fx::namedIcon("check"), .size = 14}) : View(),
                         .onTap = std::move(pick),
                         .accent = chosen};
}

}  // namespace ui::playlist
