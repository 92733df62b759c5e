/*
 * Builds the parts that the editors' dialogs are put together from. The frame stacks title, body
 * and actions into one column and hands it to the kit's dialog, while the answer pill closes such
 * a dialog with a yes or no. List rows layer hover and focus over a chosen state and take their
 * colours from the theme at build time.
 */
#include "ui/editors/editor_dialog.hpp"

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/focusable.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::editors {

using view::Box;
using view::View;

// The gaps depend on what is already in the column: with an empty title the first body part starts
// at the top without a gap, and without actions neither the 24 gap nor the pill row is added.
View EditorDialog::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> column;
  if (!title.empty())
    column.push_back(
        view::Semantics{.role = view::Role::heading, .label = title, .child = view::Text{title, fx.heading}});
  for (const auto& part : body) {
    if (!column.empty()) column.push_back(view::Gap{12});
    column.push_back(part);
  }
  if (!actions.empty()) {
    column.push_back(view::Gap{24});
    column.push_back(view::Row{.children = actions, .gap = 8, .main = view::MainAxis::end});
  }
  // `width` is that of the body alone; the 24 padding on both sides is added here, so a body of
  // 420 makes a box of 468.
  return fx::FxDialog{
      .child =
          Box{.width = width + 48,
              .padding = view::Insets::all(24),
              .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}},
      .role = view::Role::alertDialog,
      .label = title};
}

// The tap uses `context` by reference, so it must still be valid when the pill is tapped. The
// popped value is a bool, so the dialog has to be one that was opened for a bool answer.
View answerPill(view::Context& context, std::string label, bool answer, bool primary, std::string key) {
  View pill = fx::FxPill{.label = std::move(label),
                         .onTap = [&context, answer] { view::navigatorOf(context, true).pop(answer); },
                         .primary = primary};
  return key.empty() ? pill : pill.keyed(std::move(key));
}

View mutedLine(view::Context& context, std::string text) {
  const auto& fx = theme::fxOf(context);
  return view::Text{std::move(text), fx.row.withColor(fx.colors.muted)};
}

// Trimming only decides whether the title is blank; a title that isn't comes back unchanged, outer
// spaces included.
std::string albumTitleOrUnknown(const std::string& title) {
  return base::text::trim(title).empty() ? std::string("Unknown album") : title;
}

}  // namespace ui::editors

namespace ui::editors {

using view::Color;

View ListRow::build(view::Context&) const {
  // The builders below run after this call returns, so they hold a copy of the row rather than
  // `this`.
  auto row = *this;
  return fx::FxFocusable{.onTap = onTap,
                         .builder = [row](view::Context& c, bool ring) -> View {
                           return view::Hover{.builder = [row, ring](view::Context& inner, bool hovered) -> View {
                             const auto& fx = theme::fxOf(inner);
                             Color fill = Color::transparent;
                             // Chosen wins over hover and focus, so the selected row keeps its
                             // fill under the mouse. A row without `onTap` stays transparent
                             // unless it is chosen.
                             if (row.chosen)
                               fill = fx.colors.hover;
                             else if ((hovered || ring) && row.onTap)
                               fill = fx.colors.raised;
                             return view::AnimatedBox{
                                 .box = Box{.padding = row.padding,
                                            .fill = fill,
                                            .radius = 8,
                                            .border = row.chosen ? view::Border{1, fx.colors.accent} : view::Border{},
                                            .child = row.child},
                                 .duration = fx.motion.hover};
                           }};
                         },
                         .label = label};
}

}  // namespace ui::editors
