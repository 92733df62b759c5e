#include "ui/fx/dialog.hpp"

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr double kBlur = 6;
constexpr double kTintOpacity = 0.2;

/// A shadow written as CSS writes one (offset down, blur, spread).
view::Shadow css(Color color, double y, double blur, double spread) {
  return {.color = color, .offset = {0, y}, .blur = (blur / 2 - 0.5) / 0.57735, .spread = spread};
}

const std::vector<view::Shadow>& darkShadows() {
  static const std::vector<view::Shadow> shadows = {css(0x80000000, 1, 2, 0), css(0x99000000, 10, 24, -8),
                                                    css(0xB3000000, 32, 64, -24)};
  return shadows;
}

}  // namespace

View FxDialog::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const Color panel = fx.colors.panel;
  return Box{.padding = inset,
             .align = align,
             .child = view::Semantics{
                 .role = role,
                 .label = label,
                 .child = view::FocusScope{
                     .child = Box{.gradient = view::Gradient{.from = {-0.42, -0.91},
                                                             .to = {0.42, 0.91},
                                                             .stops = {{0, Color::lerp(panel, Color::white, 0.03)},
                                                                       {0.45, panel},
                                                                       {1, Color::lerp(panel, Color::black, 0.03)}}},
                                  .radius = fx.radii.dialog,
                                  .border = {1, fx.colors.border},
                                  .shadows = darkShadows(),
                                  .clip = true,
                                  .child = child},
                     .modal = true}}};
}

View FxAlertDialog::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> pills;
  for (const auto& a : actions) pills.push_back(a);
  std::vector<View> column = {view::Text{title, fx.heading}};
  if (!text.empty()) {
    column.push_back(view::Gap{12});
    column.push_back(view::Text{text, fx.row.withSize(13.5).withColor(fx.colors.muted)});
  }
  if (content) {
    column.push_back(view::Gap{12});
    column.push_back(content);
  }
  column.push_back(view::Gap{24});
  column.push_back(view::Row{.children = pills, .gap = 8, .main = view::MainAxis::end});
  return FxDialog{
      .child = Box{.maxWidth = 440,
                   .padding = view::Insets::all(24),
                   .child = view::Column{.children = column, .cross = view::CrossAxis::start, .shrink = true}},
      .role = view::Role::alertDialog,
      .label = title};
}

view::Route fxDialogRoute(std::function<View(view::Context&)> builder, bool barrierDismissible) {
  auto route = view::dialogRoute(
      [builder](view::Context& c) -> View {
        const Color tint = theme::fxOf(c).colors.base.withOpacity(kTintOpacity);
        return view::Stack{
            .children = {view::Positioned::fill(view::Barrier{
                             .ignore = true, .child = view::BackdropBlur{.sigma = kBlur, .child = Box{.fill = tint}}}),
                         builder(c)},
            .align = view::Alignment::center(),
            .fit = view::StackFit::expand};
      },
      barrierDismissible, Color::transparent);
  route.name = "dialog";
  return route;
}

}  // namespace fx
