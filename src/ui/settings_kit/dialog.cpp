/*
 * Lays out a modal dialog and the parts that fill it. KitDialog stacks a fixed header, a scrolling
 * body and a fixed footer, and gives the column to fx::FxDialog with insets worked out from the
 * height available. KitDialogGroup gathers rows and an optional add line into one rounded box with
 * hairlines between them. Presses go straight to the caller's actions, and what is shown comes
 * from the struct fields on each build.
 */
#include "ui/settings_kit/dialog.hpp"

#include <algorithm>
#include <cmath>

#include "theme/fx_theme.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace kit {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {

constexpr Color kHairline = 0xFF24222A;
constexpr Color kLabelInk = 0xFFEFEDF3;
constexpr Color kSecondInk = 0xFF8C8995;
constexpr Color kAccentInk = 0xFFEFFF3D;
// Shared by the header, body and footer so that their left and right edges line up.
constexpr double kPad = 28;

}  // namespace

// Eight percent of the height, held between 24 and 72. A height of 600 gives 48, 200 would give 16
// and is raised to 24, and 1000 would give 80 and is cut to 72.
double kitDialogTop(double height) { return std::clamp(height * 0.08, 24.0, 72.0); }

View KitDialog::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // The layout builder below runs later than this call, so it works on a copy of the dialog and on
  // styles already taken from the theme.
  const KitDialog d = *this;
  const auto titleStyle = theme::displayStyle(19, 26);
  const auto subtitleStyle = fx.row.withSize(14).withHeight(1.5).withColor(0xFFA9A6B1);
  return view::LayoutBuilder{.builder = [d, titleStyle, subtitleStyle](view::Context&,
                                                                       const view::Constraints& c) -> View {
    // An unbounded height counts as 0 and so gives the smallest space, 24. Without the check an
    // infinite height would be clamped to 72.
    const double top = kitDialogTop(std::isfinite(c.maxHeight) ? c.maxHeight : 0);
    std::vector<View> header = {
        view::Semantics{.role = view::Role::heading, .label = d.title, .child = view::Text{d.title, titleStyle}}};
    // The gap belongs to the subtitle and is left out with it, so a dialog with a title alone has
    // no stray space below.
    if (!d.subtitle.empty()) {
      header.push_back(view::Gap{6});
      header.push_back(view::Text{d.subtitle, subtitleStyle});
    }
    std::vector<View> line;
    // This first child takes all the width the actions leave, which keeps them at the right end.
    // With no `footerStart` an empty box does the same job, so it must not be dropped as useless.
    line.push_back(view::Expanded{.child = d.footerStart
                                               ? View(view::Row{.children = {view::Flexible{.child = d.footerStart}},
                                                                .cross = view::CrossAxis::center})
                                               : View(Box{.height = 0})});
    for (std::size_t i = 0; i < d.actions.size(); ++i) {
      // The first action needs a gap only if something stands to its left. Two actions alone get
      // one gap of 10; with a `footerStart` they get two.
      if (i > 0 || d.footerStart) line.push_back(view::Gap{10});
      line.push_back(d.actions[i]);
    }
    std::vector<View> footer;
    if (d.footerTop) {
      footer.push_back(d.footerTop);
      footer.push_back(view::Gap{20});
    }
    footer.push_back(view::Row{.children = line, .cross = view::CrossAxis::center});
    // The body is the flexible part: in a low window it gives up height and scrolls, while the
    // header and the footer keep theirs. With `shrink` set throughout, a short body gives a short
    // dialog instead of one that fills the window.
    View column =
        view::Column{
            .children =
                {
                    Box{.padding = {kPad, kPad, kPad, 0},
                        .child = view::Column{.children = header, .cross = view::CrossAxis::start, .shrink = true}},
                    view::Flexible{
                        .child =
                            view::Scroll{.segments = {view::Piece{
                                             .child = Box{.padding = {kPad, d.bodyTop, kPad, kPad}, .child = d.body}}},
                                         .shrink = true}},
                    Box{.height = 1, .fill = kHairline},
                    Box{.padding = {kPad, 20, kPad, d.footerBottom},
                        .fill = Color::lerp(0xFF16151A, 0xFF0F0E12, 0.5),
                        .child =
                            view::Column{.children = footer, .cross = view::CrossAxis::stretch, .shrink = true}},
                },
            .cross = view::CrossAxis::stretch,
            .shrink = true};
    // Only the top inset varies with the window. Aligned to the top centre, the dialog keeps its
    // upper edge in place when its content grows or shrinks. The title is also the dialog's label,
    // beside being its heading.
    return fx::FxDialog{.child = Box{.width = d.width, .child = column},
                        .inset = {40, top, 40, 24},
                        .align = view::Alignment::topCenter(),
                        .role = view::Role::dialog,
                        .label = d.title};
  }};
}

// The action is added as the last item before the lines are drawn, so it gets a hairline like a
// row. Three rows and an action make four items and three lines; the first item has none above it.
View KitDialogGroup::build(view::Context&) const {
  std::vector<View> items = rows;
  if (action) items.push_back(*action);
  std::vector<View> column;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      column.push_back(Box{.padding = {16, 0, 0, 0}, .child = Box{.height = 1, .fill = kHairline}});
    }
    column.push_back(items[i]);
  }
  // Clipping keeps the hover fill of an action within the rounded corners.
  return Box{.fill = 0xFF1D1C22,
             .radius = 14,
             .border = {1, kHairline},
             .clip = true,
             .child = view::Column{.children = column, .cross = view::CrossAxis::stretch, .shrink = true}};
}

// The text column is expanded, so `trailing` sits at the right end and long text wraps before it.
// The height of 60 is a minimum, and a row with more lines grows past it.
View KitDialogRow::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> text = {
      view::Text{label, fx.row.withSize(14).withHeight(20.0 / 14).withWeight(500).withColor(kLabelInk)}};
  if (!second.empty()) {
    text.push_back(view::Gap{2});
    text.push_back(view::Text{second, fx.row.withColor(kSecondInk)});
  }
  std::vector<View> line = {
      view::Expanded{.child = view::Column{.children = text, .cross = view::CrossAxis::start, .shrink = true}}};
  if (trailing) {
    line.push_back(view::Gap{16});
    line.push_back(trailing);
  }
  return Box{.minHeight = 60,
             .padding = {16, 10, 12, 10},
             .child = view::Row{.children = line, .cross = view::CrossAxis::center}};
}

// One test of `onPress` decides everything: when it is empty, kitDim fades the line and also keeps
// the pointer and the focus away from it.
View KitDialogAction::build(view::Context& context) const {
  const auto style = theme::fxOf(context).row.withSize(14).withWeight(600).withColor(kAccentInk);
  const std::string text = label;
  return kitDim(
      KitPressable{.onTap = onPress,
                   .builder = [text, style](view::Context&, bool hovered) -> View {
                     return Box{
                         .height = 48,
                         .padding = Insets::horizontal(16),
                         .fill = hovered ? Color(kLabelInk).withOpacity(0.03) : Color::transparent,
                         .child = view::Row{
                             .children = {fx::FxIcon{.icon = fx::namedIcon("plus"), .size = 16, .color = kAccentInk},
                                          view::Gap{8}, view::Text{text, style}},
                             .cross = view::CrossAxis::center}};
                   },
                   .ringRadius = 13,
                   .label = label},
      !onPress);
}

// Both the live and the dead form are drawn by the `look` function below, so they cannot drift
// apart in size or colour.
View KitDialogSmallButton::build(view::Context& context) const {
  const auto style = theme::fxOf(context).row.withWeight(600).withColor(kLabelInk);
  const KitDialogSmallButton b = *this;
  auto look = [b, style](bool hovered) -> View {
    std::vector<View> content;
    if (b.leading) {
      content.push_back(fx::FxIcon{.icon = *b.leading, .size = 16, .color = kLabelInk});
      content.push_back(view::Gap{8});
    }
    content.push_back(view::Text{b.label, style, {.wrap = false}});
    if (b.trailing) {
      content.push_back(view::Gap{4});
      content.push_back(fx::FxIcon{.icon = *b.trailing, .size = 16, .color = kLabelInk});
    }
    // A side with an icon gets less padding than one with text, 14 instead of 16 on the left and
    // 12 instead of 16 on the right, since an icon looks lighter at the edge of a pill.
    return view::AnimatedBox{
        .box = Box{.height = b.height,
                   .padding = {b.leading ? 14.0 : 16.0, 0, b.trailing ? 12.0 : 16.0, 0},
                   .fill = hovered ? Color(kLabelInk).withOpacity(0.06) : Color::transparent,
                   .radius = 999,
                   .border = {1, 0xFF35333C},
                   .child = view::Row{.children = content, .cross = view::CrossAxis::center, .shrink = true}},
        .duration = base::Duration(120)};
  };
  // Returns the resting look without a KitPressable, so there is no hover, focus ring or tap.
  // Callers who want it to look disabled must dim it themselves.
  if (!onPress) return look(false);
  return KitPressable{.onTap = onPress,
                      .builder = [look](view::Context&, bool hovered) { return look(hovered); },
                      .ringRadius = 999,
                      .label = label};
}

}  // namespace kit
