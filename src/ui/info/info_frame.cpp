/*
 * Builds the frame of a tabbed dialog: a header, a tab bar where there is a choice of tabs, the
 * body and a footer. It holds no state of its own: the caller passes the selected index and the
 * body, and a press on a tab merely reports its index back through the callback. The new tab
 * therefore shows once the caller rebuilds the frame with other values.
 */
#include "ui/info/info_frame.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/focusable.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::info {

namespace {

using view::View;

constexpr double kTabGap = 22;
constexpr double kBarInset = 28;
constexpr double kTabHeight = 40;
constexpr double kUnderline = 2;
constexpr double kTopInset = 96;
constexpr double kEdgeInset = 24;

}  // namespace

// The index is only compared, never used to look up a name, so a value outside the range leaves
// every tab unselected.
View InfoTabBar::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> children;
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
    const bool selected = i == index;
    const std::string name = tabs[static_cast<std::size_t>(i)];
    // Captures its own copy of the callback and the tab's index. Without onSelect the action is
    // empty, and the tab then shows the basic cursor. The selected tab reports a press like the
    // others.
    const view::Action press = onSelect ? view::Action([on = onSelect, i] { on(i); }) : view::Action();
    children.push_back(fx::FxFocusable{
        .onTap = press,
        .builder = [&fx, selected, name, active = static_cast<bool>(press)](view::Context& c, bool ring) -> View {
          return view::Hover{
              .builder = [&fx, selected, name, ring](view::Context& c, bool hovered) -> View {
                const view::Color color = selected ? fx.colors.text : hovered ? fx.colors.muted : fx.colors.faint;
                // The underline box is present on every tab and merely transparent on the
                // unselected ones, so a change of selection fades it without moving the name.
                // IntrinsicWidth below makes the tab as wide as its name, and the stretched
                // underline follows that width.
                View tab = view::Column{
                    .children =
                        {view::Expanded{
                             .child =
                                 view::Box{.align = view::Alignment::center(),
                                           .child = view::Text{name,
                                                               fx.row.withSize(13).withWeight(500).withColor(color),
                                                               {.maxLines = 1}}}},
                         view::AnimatedBox{.box = {.height = kUnderline,
                                                   .fill = selected ? fx.colors.text : fx.colors.text.withAlpha(0)},
                                           .duration = fx.motion.hover}},
                    .cross = view::CrossAxis::stretch};
                return fx::withFocusRing(c, view::Box{.height = kTabHeight, .child = view::IntrinsicWidth{tab}}, ring,
                                         4);
              },
              .cursor = active ? std::nullopt : std::optional(view::Cursor::basic)};
        },
        .label = name,
        .role = view::Role::tab,
        .selected = selected});
  }
  return view::Semantics{
      .role = view::Role::tabList,
      .label = label,
      .child = view::Stack{
          .children = {
              view::Positioned{
                  .left = 0, .right = 0, .bottom = 0, .height = 1, .child = view::Box{.fill = fx.colors.hairline}},
              view::Box{.padding = view::Insets::horizontal(kBarInset),
                        .child = view::Row{.children = std::move(children), .gap = kTabGap}}}}};
}

View InfoFrame::build(view::Context&) const {
  std::vector<View> column{header};
  // A single tab offers no choice, so the bar appears from two tabs on.
  if (tabs.size() >= 2)
    column.push_back(InfoTabBar{.label = title + " sections", .tabs = tabs, .index = index, .onSelect = onTab});
  // The body is the one flexible part, so it is what adapts to the height left beside the header,
  // tabs and footer.
  column.push_back(view::Flexible{.child = body});
  column.push_back(footer);
  return fx::FxDialog{.child = view::Box{.width = kInfoFrameWidth,
                                         .child = view::Column{.children = std::move(column),
                                                               .cross = view::CrossAxis::stretch,
                                                               .shrink = true}},
                      .inset = {kEdgeInset, kTopInset, kEdgeInset, kEdgeInset},
                      .align = view::Alignment::topCenter(),
                      .role = view::Role::dialog,
                      .label = title};
}

}  // namespace ui::info
