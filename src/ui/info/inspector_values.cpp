// The rows that act at once on a click or a key: the choice, the check box, the stars, the read-only value and
// the small text link.

#include <algorithm>

#include "base/task.hpp"
#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "theme/text_styles.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/tip.hpp"
#include "ui/fx/toggles.hpp"
#include "ui/info/inspector.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::info {

namespace {

using view::View;

// The choice, check box and star rows are exactly this tall; the read-only row takes it as a
// minimum, because a wrapped path may need more. Its trailing views get a box of this height as
// well, so they line up with a one-line value.
constexpr double kControlHeight = 30;
constexpr double kMenuMin = 160;
constexpr double kMenuMax = 320;
constexpr double kChevron = 14;
constexpr double kTrailingGap = 8;

}  // namespace

// The controller's text is the whole state of this row. Listen runs the builder again when the
// controller notifies, so a pick has nothing to do but write the text. The builder outlives this
// call, which is why it works on a copy of the option.
View InspectorOption::build(view::Context&) const {
  return view::Listen{
      .notifier = controller, .builder = [option = *this](view::Context& context) -> View {
        const auto& fx = theme::fxOf(context);
        const std::string current = base::text::trimmed(option.controller->text());
        const bool none = current.empty();
        // Text wins over the mixed flag. With "Rock" in the controller the row shows "Rock" even
        // when mixed is set; with blanks alone, which trim to nothing, it shows "Mixed" if the
        // flag is set and emptyText if not.
        const std::string shown = !none ? current : option.mixed ? "Mixed" : option.emptyText;
        // The tap comes after the build, when this place in the tree may be gone. The reference
        // then yields null and no menu is opened.
        const view::ContextRef at(context);
        const view::Action open = [at, option, current] {
          auto* here = at.get();
          if (!here) return;
          // Measured at the tap rather than at build, since layout has run by then. The menu
          // follows the row within limits: a row 90 wide gets a menu of 160, one of 240 gets 240,
          // one of 500 gets 320, and a width of zero gets 160.
          const double width = here->globalRect().width;
          const double menuWidth = width > 0 ? std::clamp(width, kMenuMin, kMenuMax) : kMenuMin;
          // Builds the tap action for one entry. The action holds its own copy of the controller
          // and the value, because it runs after this function has returned. After the text is
          // replaced the caret goes to its end; for "None" the value is empty and the caret lands
          // on 0.
          const auto pick = [controller = option.controller](std::string value) {
            return [controller, value] {
              controller->setText(value);
              controller->moveTo(static_cast<int>(value.size()));
            };
          };
          std::vector<fx::FxMenuEntry> entries;
          entries.push_back(
              fx::FxMenuEntry{.label = "None",
                              .icon = current.empty() ? std::optional(fx::namedIcon("check")) : std::nullopt,
                              .onTap = pick(""),
                              .accent = current.empty()});
          entries.push_back(fx::kMenuDivider);
          for (const auto& choice : option.choices) {
            // Compared exactly, case included, with the trimmed text. A text that is not among the
            // choices is still shown in the row but ticks no choice in the menu.
            const bool marked = choice == current;
            entries.push_back(fx::FxMenuEntry{.label = choice,
                                              .icon = marked ? std::optional(fx::namedIcon("check")) : std::nullopt,
                                              .onTap = pick(choice),
                                              .accent = marked});
          }
          base::spawn(fx::showFxMenuBelow(*here, std::move(entries), fx::MenuAlign::bottomLeft,
                                          {.minWidth = menuWidth, .label = option.label}));
        };
        // The label joins the name and the shown value, for example "Genre, Mixed", so a screen
        // reader hears the present choice without the menu being opened.
        return fx::FxFocusable{
            .onTap = open,
            .builder = [&fx, shown, none](view::Context&, bool ring) -> View {
              return view::Hover{.builder = [&fx, shown, none, ring](view::Context&, bool hovered) -> View {
                const auto style = fx.row.withSize(13.5).withColor(none ? fx.colors.faint : fx.colors.text);
                // The resting fill and border keep their colour and drop to alpha 0, so the
                // animation changes opacity and nothing else. The border is 1.5 wide with or
                // without focus, which keeps the content from shifting when the ring appears.
                return view::AnimatedBox{
                    .box = {.height = kControlHeight,
                            .padding = view::Insets::horizontal(8),
                            .fill = hovered ? fx.colors.text.withOpacity(0.05) : fx.colors.text.withAlpha(0),
                            .radius = 6,
                            .border = {1.5, ring ? fx.colors.accentSoft : fx.colors.accentSoft.withAlpha(0)},
                            .child = view::Row{.children = {view::Flexible{
                                                                .child = view::Text{shown,
                                                                                    style,
                                                                                    {.maxLines = 1, .ellipsis = true}}},
                                                            view::Gap{6},
                                                            fx::FxIcon{.icon = fx::chevronDownIcon(),
                                                                       .size = kChevron,
                                                                       .color = fx.colors.faint}},
                                               .shrink = true}},
                    .duration = fx.motion.hover};
              }};
            },
            .label = option.label + ", " + shown};
      }};
}

View InspectorCheck::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // A press on a mixed box settles on true whatever value holds; otherwise it turns the value
  // over. So mixed goes to true, and the press after that, once the owner has passed in the new
  // state, goes to false.
  const bool next = mixed ? true : !value;
  // The row keeps no state of its own: it reports the next value and waits to be built again with
  // it. Without onChanged the action stays empty and there is nothing to call.
  const view::Action flip = onChanged ? view::Action([on = onChanged, next] { on(next); }) : view::Action();
  std::vector<View> parts{
      fx::FxCheckBox{.checked = value, .mixed = mixed, .size = 16}, view::Gap{8},
      view::Flexible{.child = view::Text{
                         text, fx.row.withSize(13.5).withColor(fx.colors.muted), {.maxLines = 1, .ellipsis = true}}}};
  if (mixed) {
    parts.push_back(view::Gap{6});
    parts.push_back(view::Text{mixedNote, fx.row.withSize(12).withColor(fx.colors.faint), {.maxLines = 1}});
  }
  // The builder may run again as focus comes and goes, so it copies the prepared parts instead of
  // moving them out. A mixed box has no pressed state, as neither true nor false would be right,
  // and says "mixed" in its label instead.
  return fx::FxFocusable{
      .onTap = flip,
      .builder = [parts](view::Context& c, bool ring) -> View {
        return fx::withFocusRing(
            c, view::Box{.height = kControlHeight, .child = view::Row{.children = parts, .shrink = true}}, ring, 4);
      },
      .label = mixed ? title + ", mixed" : title,
      .pressed = mixed ? std::nullopt : std::optional(value),
      .role = view::Role::checkBox};
}

View InspectorStars::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // Flexible and ScaleDown let the stars give way on a narrow row, so the "Mixed" note added after
  // them still finds room.
  std::vector<View> parts{view::Flexible{.child = view::ScaleDown{.child = fx::StarRating{.value = value,
                                                                                          .onChanged = onChanged,
                                                                                          .size = 15,
                                                                                          .gap = 7,
                                                                                          .showUnrated = true,
                                                                                          .pickerSize = 26,
                                                                                          .alignLeft = true}}}};
  if (mixed) {
    parts.push_back(view::Gap{10});
    parts.push_back(view::Text{"Mixed", fx.row.withSize(12.5).withColor(fx.colors.faint), {.maxLines = 1}});
  }
  return view::Box{.height = kControlHeight,
                   .align = view::Alignment::centerLeft(),
                   .child = view::Row{.children = std::move(parts), .shrink = true}};
}

// Two layouts share this row. A path wraps over as many lines as it needs; other values stop after
// two lines and end in an ellipsis.
View InspectorReadout::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const view::Color color = strong ? fx.colors.text : fx.colors.muted;
  auto style = mono ? theme::monoAt(13, color, 400) : fx.row.withSize(13.5).withColor(color);
  View shown;
  if (path) {
    // The padding and line height are matched to the row: in 13 point mono one line takes 13 *
    // 1.45 = 18.85, and with 5.5 above and below it comes to 29.85, just about the 30 of a
    // control. The text drawn comes from breakablePath, and the unaltered value is passed along
    // with it.
    style = style.withHeight(1.45);
    shown = view::Box{.padding = view::Insets::vertical(5.5),
                      .child = view::Text{breakablePath(value), style, {.wrap = true}, value}};
  } else {
    shown = view::Text{value, style, {.maxLines = 2, .ellipsis = true}};
  }
  std::vector<View> parts{view::Expanded{.child = shown}};
  for (const auto& view : trailing) {
    parts.push_back(view::Gap{kTrailingGap});
    // The fixed height matters for a path of several lines. The row is then aligned to its start,
    // and a trailing view centred in a box of 30 sits level with the first line instead of the
    // middle of the block.
    parts.push_back(view::Box{.height = kControlHeight, .align = view::Alignment::center(), .child = view});
  }
  return view::Box{.minHeight = kControlHeight,
                   .align = view::Alignment::centerLeft(),
                   .child = view::Row{.children = std::move(parts),
                                      .cross = path ? view::CrossAxis::start : view::CrossAxis::center}};
}

// The press is given twice, to Semantics for assistive tools and to Tap for the pointer. Without
// onTap the link is reported as disabled but looks the same.
View InspectorLink::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  auto style = fx.row.withSize(size).withColor(fx.colors.muted);
  style.underline = true;
  View link = view::Semantics{.role = view::Role::link,
                              .label = text,
                              .tooltip = tip.value_or(""),
                              .enabled = static_cast<bool>(onTap),
                              .onPress = onTap,
                              .child = view::Tap{.onTap = onTap, .child = view::Text{text, style, {.maxLines = 1}}}};
  // The tip wraps the finished link, so without one no hover layer is added. The same words also
  // go into the semantics above, where a missing tip becomes an empty string.
  if (tip) link = fx::FxTip{.text = *tip, .side = fx::TipSide::top, .child = link};
  return link;
}

}  // namespace ui::info
