/*
 * Builds a check box and a chip purely from their fields: neither keeps state, so a tap only calls
 * onTap and the new look comes when the caller builds them again with changed values. The check
 * box wraps a plain tap area in its own semantics. The chip is put together as a row of optional
 * parts and handed to FxFocusable, which gets the tap action, the focus ring and the spoken name.
 */
#include "ui/fx/toggles.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace fx {

using view::Alignment;
using view::Box;
using view::View;

namespace {
// An open path from (20, 6) through (9, 17) to (4, 12), so it shows by its stroke rather than by a
// fill.
const FxIconData kCheck{{"M20 6 9 17l-5-5"}, {}};
constexpr double kCheckStroke = 3;
constexpr double kChipHeight = 30;
constexpr double kDot = 7;
}  // namespace

View FxCheckBox::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const bool on = checked || mixed;
  View glyph;
  if (mixed) {
    // The bar scales in width only: a box of 16 gets one 8 wide and 2 high.
    glyph = Box{.width = size / 2, .height = 2, .fill = Color::white, .radius = 1};
  } else if (checked) {
    glyph = FxIcon{.icon = kCheck, .size = size * 0.75, .color = Color::white, .strokeWidth = kCheckStroke};
  }
  // An empty box shows its background up to size 16; a larger one is filled with the base colour.
  const Color fill = on ? fx.colors.accent : size > 16 ? fx.colors.base : Color::transparent;
  // The corner radius grows with the box, with 1 extra above size 16: 16 gives 4, 20 gives 6. The
  // border goes when the accent fill is there to mark the edge.
  return view::Semantics{
      .role = view::Role::checkBox,
      .label = label,
      .enabled = static_cast<bool>(onTap),
      .checked = on,
      .onPress = onTap,
      .child = view::Tap{.onTap = onTap,
                         .child = Box{.width = size,
                                      .height = size,
                                      .align = Alignment::center(),
                                      .fill = fill,
                                      .radius = size / 4 + (size > 16 ? 1 : 0),
                                      .border = {on ? 0.0 : 1.5, on ? Color::transparent : fx.colors.border},
                                      .child = glyph}}};
}

View FxChip::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.small.withColor(selected ? fx.colors.text : fx.colors.faint);
  std::vector<View> row;
  if (leading) {
    row.push_back(leading);
    row.push_back(view::Gap{7});
  }
  if (libraryColor) {
    row.push_back(LibraryDot{.color = *libraryColor, .size = kDot, .filled = selected});
    row.push_back(view::Gap{7});
  }
  // Flexible lets the label shrink below its limit when the row is tight; without a limit the text
  // keeps its full width on one line.
  if (maxLabelWidth) {
    row.push_back(
        view::Flexible{.child = Box{.maxWidth = *maxLabelWidth, .child = view::Text{label, style, view::kSingleLine}}});
  } else {
    row.push_back(view::Text{label, style, {.wrap = false}});
  }
  if (!count.empty()) {
    row.push_back(view::Gap{6});
    row.push_back(Mono{.text = count, .size = 11, .color = fx.colors.faint});
  }
  if (trailing) {
    row.push_back(view::Gap{6});
    row.push_back(trailing);
  }
  // An end that holds a dot or an extra view gets less padding than one where text meets the round
  // edge: 10 instead of 12 on the left, 8 instead of 12 on the right. A dashed chip gives up fill
  // and solid border here, as its outline is added around it below.
  View chip = Box{.height = kChipHeight,
                  .padding = {libraryColor || leading ? 10.0 : 12.0, 0, trailing ? 8.0 : 12.0, 0},
                  .fill = selected && !dashed ? fx.colors.raised : Color::transparent,
                  .radius = kChipHeight / 2,
                  .border = {dashed ? 0.0 : 1.0, selected ? fx.colors.border : fx.colors.hairline},
                  .child = view::Row{.children = row, .shrink = true}};
  if (dashed) chip = DashedBorder{.color = fx.colors.border, .radius = kChipHeight / 2, .child = chip};
  // A menu chip passes no pressed state at all, whereas an unselected choice passes false, which
  // still marks it as a toggle.
  const bool menu = !menuName.empty();
  // A Tab stop like the kit's buttons, so that a page's filters and choices are reached from the keyboard too.
  return FxFocusable{
      .onTap = onTap,
      .builder = [chip](view::Context& c, bool ring) { return withFocusRing(c, chip, ring, kChipHeight / 2); },
      .label = menu ? menuName : label,
      .pressed = menu ? std::nullopt : std::optional<bool>(selected)}
      .build(context);
}

}  // namespace fx
