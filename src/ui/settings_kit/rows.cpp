/*
 * Lays out settings pages: rows, the groups and wells that hold them, the page header and a grid
 * of cards. A row and a header decide their arrangement inside a LayoutBuilder, because it depends
 * on the width they are given: a control or the reset pill stands beside the text where there is
 * room and under it otherwise. Room is kept for things that appear later, such as the modified
 * dot, so that a change does not shift the rest. Nothing here holds state; whether a row is
 * modified or a reset is armed comes in with the view.
 */
#include "ui/settings_kit/rows.hpp"

#include <algorithm>
#include <cmath>

#include "theme/fx_theme.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace kit {

using view::Box;
using view::Insets;
using view::View;

namespace {

constexpr double kResetSlot = 30;
constexpr double kLeastTextWidth = 180;
constexpr double kSwitchWidth = 40;
constexpr double kWidePage = 480;
constexpr double kCompactHeight = 52;
constexpr double kPillStart = 12;
constexpr double kPillEnd = 3;
constexpr double kPillGap = 8;
constexpr double kPillDot = 6;
/// The quiet button's padding on each side of its label.
constexpr double kQuietPad = 10;
constexpr const char* kConfirmReset = "Click again to reset";

view::TextStyle pillCountStyle() { return kitStyle(12.5, {.color = 0xFFC9BCFF, .weight = 500}); }

/// The "N changed / Reset all" pill's width: its dot, its count and its button at the width of the confirming label.
double pillWidth(int changed) {
  // Adds up the same parts the pill's row is built from: 12 + 6 + 8 + count + 8 + button + 3,
  // where the button is its label plus 20. A count 70 wide and a label 120.4 wide give 247.4,
  // rounded up to 248 so that no text is short of a fraction. Any change to the pill's gaps or
  // padding in KitPageHeader has to be made here too.
  const double count = view::measureText(std::to_string(changed) + " changed", pillCountStyle()).width;
  const double button = view::measureText(kConfirmReset, kitStyle(12.5, {.weight = 550})).width + 2 * kQuietPad;
  return std::ceil(kPillStart + kPillDot + kPillGap + count + kPillGap + button + kPillEnd);
}
/// A compact row's padding above and below its line.
constexpr double kCompactPadding = 16;

Insets paddingOf(KitDensity density, bool hasWell) {
  Insets pad;
  switch (density) {
    case KitDensity::normal:
      pad = {16, 14, 16, 14};
      break;
    case KitDensity::compact:
      pad = {16, 8, 12, 8};
      break;
    case KitDensity::well:
      pad = {14, 12, 14, 12};
      break;
  }
  // 27 is the sum of KitWell's right padding of 12, its border of 1 and the 14 a well row has of
  // its own, which brings the right edge of this row's content in line with that of the rows in
  // the well.
  if (hasWell) pad.right = 27;
  return pad;
}

View textBlock(const KitRow& row) {
  // An unmodified row holds the dot's place with an empty box of 6 by 6, so the notices after it
  // do not move when the dot appears.
  std::vector<View> line = {
      view::Text{row.title, kitStyle(13.5, {.height = 1.35, .weight = 500})},
      row.modified ? View(KitDot{.color = kModifiedDot}) : View(Box{.width = 6, .height = 6}),
  };
  // The title and its dot travel together; the notices follow and wrap.
  std::vector<View> flow = {view::Row{.children = line, .gap = 8, .cross = view::CrossAxis::center, .shrink = true}};
  for (const auto& notice : row.notices) flow.push_back(notice);
  std::vector<View> column = {view::Wrap{.children = flow, .spacing = 8, .runSpacing = 4, .crossAlign = 0}};
  if (!row.description.empty()) {
    column.push_back(view::Gap{row.notices.empty() ? 3.0 : 5.0});
    column.push_back(view::Text{row.description, kitDesc()});
  }
  View text = view::Column{.children = column, .cross = view::CrossAxis::start, .shrink = true};
  // The note stays outside the dimmed part, so the reason a row is blocked remains fully readable.
  if (!row.blockedNote) return text;
  return view::Column{
      .children = {kitDim(text, true), view::Gap{4}, row.blockedNote}, .cross = view::CrossAxis::start, .shrink = true};
}

}  // namespace

// Answers whether the control goes under the text. A compound control does at any width; one
// without a known width, or no wider than a switch, otherwise stays beside it. The rest stack when
// under 180 is left for the text: at width 400 a control of 168 with a reset slot leaves 400 -
// (168 + 34 + 12) = 186 and stays, at 390 it leaves 176 and stacks. The 34 is the slot of 30 and
// its gap of 4, the 12 the gap before them, as KitRow::build lays them out.
bool kitRowStacks(double width, bool hasControl, bool compound, std::optional<double> controlWidth, bool resetSlot) {
  if (!hasControl) return false;
  if (compound) return true;
  return controlWidth && *controlWidth > kSwitchWidth &&
         width - (*controlWidth + (resetSlot ? 34 : 0) + 12) < kLeastTextWidth;
}

// Dividers go only between views: three views give five entries, and one view or none gets no
// divider.
std::vector<View> kitSplit(const std::vector<View>& views) {
  std::vector<View> out;
  for (const auto& v : views) {
    if (!out.empty()) out.push_back(KitDivider{});
    out.push_back(v);
  }
  return out;
}

View KitRow::build(view::Context&) const {
  // The builder below runs during layout, after build() has returned, so it works on a copy of the
  // row.
  const KitRow row = *this;
  const Insets pad = paddingOf(density, hasWell);
  View body = view::LayoutBuilder{.builder = [row](view::Context&, const view::Constraints& c) -> View {
    const double w = c.maxWidth;
    const bool hasReset = row.modified && static_cast<bool>(row.onReset);
    // The slot can be kept without a button in it, so that a reset button appearing later does not
    // push the control aside. A modified row without onReset gets no button.
    const bool slot = row.keepsResetSlot || hasReset;
    const bool stacked = kitRowStacks(w, static_cast<bool>(row.control), row.compound, row.controlWidth, slot);
    const bool dim = static_cast<bool>(row.blockedNote);
    View reset = hasReset
                     ? View(KitIconButton{.icon = fx::namedIcon("rotate-ccw"),
                                          .onPress = row.onReset,
                                          .label = "Reset " + row.title + " to default",
                                          .tooltip = row.resetTooltip.empty() ? "Reset to default" : row.resetTooltip})
                     : View(Box{.width = kResetSlot, .height = kResetSlot});
    std::vector<View> line = {view::Expanded{.child = textBlock(row)}};
    if (row.control && !stacked) {
      line.push_back(view::Gap{12});
      if (slot) {
        line.push_back(reset);
        line.push_back(view::Gap{4});
      }
      View control = row.control;
      // A control of unknown width is capped at 40 percent of the row, 200 of 500, so it cannot
      // crowd out the text. kitRowStacks does not stack it for want of room, which makes this cap
      // the only limit.
      if (!row.controlWidth) control = Box{.maxWidth = w * 0.4, .child = control};
      line.push_back(kitDim(control, dim));
    } else if (slot) {
      // With the control stacked below or absent, the reset slot ends the title's line instead.
      line.push_back(view::Gap{12});
      line.push_back(reset);
    }
    // A compact row is taller than a line of text: its line stands in the middle of it, not at its top.
    const double lineHeight = row.density == KitDensity::compact ? kCompactHeight - kCompactPadding : 0;
    std::vector<View> column = {
        Box{.minHeight = lineHeight, .child = view::Row{.children = line, .cross = view::CrossAxis::center}}};
    if (stacked) {
      // Even on its own line a control can be wider than the row; the narrow form then takes its
      // place, if the row has one.
      View control = row.narrowSelect && row.controlWidth && *row.controlWidth > w ? row.narrowSelect : row.control;
      column.push_back(view::Gap{12});
      column.push_back(kitDim(control, dim));
    }
    if (row.below) {
      column.push_back(view::Gap{14});
      // Stretched to the row's width, whatever the view itself would take.
      column.push_back(view::Box{.width = std::isfinite(w) ? std::optional<double>(w) : std::nullopt,
                                 .child = kitDim(row.below, dim)});
    }
    return view::Column{.children = column, .cross = view::CrossAxis::start, .shrink = true};
  }};
  // The box is animated so that the highlight fades in and out over the row; at rest the fill is
  // transparent and the group's ground shows through.
  return view::AnimatedBox{.box = Box{.minHeight = density == KitDensity::compact ? kCompactHeight : 0.0,
                                      .padding = pad,
                                      .fill = highlighted ? view::Color(0x1A7C5CFF) : view::Color::transparent,
                                      .child = body},
                           .duration = base::Duration(300)};
}

View KitDivider::build(view::Context&) const { return Box{.height = 1, .fill = 0xFF1F1F26}; }

// Clipping keeps the dividers and a highlighted row's fill inside the rounded corners.
View KitGroup::build(view::Context&) const {
  return Box{.fill = 0xFF15151A,
             .radius = 12,
             .border = {1, border},
             .clip = true,
             .child = view::Column{.children = kitSplit(children), .cross = view::CrossAxis::stretch, .shrink = true}};
}

// The focus and pointer wrappers are present in both states and only their flags change with
// `off`, while the opacity moves gradually between full and dimmed.
View KitWell::build(view::Context&) const {
  // While off, the child rows are dimmed and take neither pointer nor focus.
  return Box{.padding = {12, 0, 12, 12},
             .child = view::ExcludeFocus{
                 .exclude = off,
                 .child = view::Barrier{.ignore = off,
                                        .child = view::AnimatedOpacity{
                                            .opacity = off ? kDimmed : 1,
                                            .duration = base::Duration(150),
                                            .child = Box{.fill = 0xFF101015,
                                                         .radius = 10,
                                                         .border = {1, 0xFF1F1F26},
                                                         .clip = true,
                                                         .child = view::Column{.children = kitSplit(children),
                                                                               .cross = view::CrossAxis::stretch,
                                                                               .shrink = true}}}}}};
}

View KitPageHeader::build(view::Context&) const {
  auto titleStyle = theme::displayStyle(24, 24 * 1.2).withTracking(-0.48).withColor(kInk);
  std::vector<View> block = {
      view::Semantics{.role = view::Role::heading, .label = title, .child = view::Text{title, titleStyle}}};
  if (!subtitle.empty()) {
    block.push_back(view::Gap{6});
    block.push_back(view::Text{subtitle, kitStyle(13.5, {.color = kDescInk, .height = 1.5})});
  }
  View titleBlock = view::Column{.children = block, .cross = view::CrossAxis::start, .shrink = true};
  if (changed < 1) {
    // Without a reset action and with nothing changed there is no pill to expect, so the title
    // block gets the full width.
    if (!onReset) return titleBlock;
    // A page whose settings may change keeps the pill's room beside its description, so that the first change
    // rewraps nothing and the rows stay under the pointer.
    const double room = pillWidth(1);
    // The room is that of a pill reading "1 changed", and the gap of 24 and the width limit are
    // the same as for the real pill below. These have to stay equal, or the first change would
    // rewrap the description after all.
    return view::LayoutBuilder{.builder = [titleBlock, room](view::Context&, const view::Constraints& c) -> View {
      if (c.maxWidth < kWidePage) return titleBlock;
      return view::Row{.children = {view::Expanded{.child = titleBlock}, view::Gap{24}, Box{.width = room}},
                       .cross = view::CrossAxis::start};
    }};
  }
  // The width is fixed from the confirming label, and the button is told the same widest label, so
  // arming it swaps "Reset all" for the longer text without resizing the pill.
  View pill = Box{.width = pillWidth(changed),
                  .height = 32,
                  .padding = {kPillStart, 0, kPillEnd, 0},
                  .fill = 0xFF17142A,
                  .radius = 999,
                  .border = {1, 0xFF2E2850},
                  .child = view::Row{
                      .children = {KitDot{.color = kModifiedDot}, view::Gap{kPillGap},
                                   view::Text{std::to_string(changed) + " changed", pillCountStyle(), {.wrap = false}},
                                   view::Gap{kPillGap},
                                   View(KitButton{.label = armed ? kConfirmReset : "Reset all",
                                                  .onPress = onReset,
                                                  .kind = KitButtonKind::quiet,
                                                  .widestLabel = kConfirmReset})
                                       .keyed(view::Key("settings.resetAll"))},
                      .cross = view::CrossAxis::center,
                      .shrink = true}};
  pill = pill.keyed(view::Key("settings.changed"));
  return view::LayoutBuilder{.builder = [titleBlock, pill](view::Context&, const view::Constraints& c) -> View {
    // Below 480 the pill gets a line of its own under the title block, so the description keeps
    // the full width.
    if (c.maxWidth >= kWidePage) {
      return view::Row{.children = {view::Expanded{.child = titleBlock}, view::Gap{24}, pill},
                       .cross = view::CrossAxis::start};
    }
    return view::Column{.children = {titleBlock, view::Gap{16}, pill}, .cross = view::CrossAxis::start, .shrink = true};
  }};
}

// n cards need n * minCardWidth + (n - 1) * gap, so n is at most (width + gap) / (minCardWidth +
// gap). Width 500, cards of 150 and a gap of 10 give 510 / 160, so 3 columns. A page narrower than
// one card still gets one column, and there are never more columns than cards, so two cards share
// the full width. The width must be finite, since the quotient is cast to int.
int kitGridColumns(double width, double minCardWidth, double gap, std::size_t count) {
  // std::clamp needs an upper bound of at least 1, and the caller divides by the result, so an
  // empty grid counts as one column.
  if (count == 0) return 1;
  const double cell = std::min(minCardWidth, width) + gap;
  const int columns = cell > 0 ? static_cast<int>(std::floor((width + gap) / cell)) : 1;
  return std::clamp(columns, 1, static_cast<int>(count));
}

View KitCardGrid::build(view::Context&) const {
  const double least = minCardWidth;
  const double space = gap;
  return view::PlaceAll{
      .children = children, .layout = [least, space](view::Placer& placer, const view::Constraints& c) -> view::Size {
        const double w = c.maxWidth;
        const std::size_t n = placer.count();
        const int columns = kitGridColumns(w, least, space, n);
        // The gaps come off first and the rest is shared evenly: (500 - 2 * 10) / 3 gives cells of
        // 160. Cards in a last row that is not full keep this width and start from the left.
        const double cellWidth = std::max(0.0, (w - space * (columns - 1)) / columns);
        double y = 0;
        for (std::size_t first = 0; first < n; first += static_cast<std::size_t>(columns)) {
          const std::size_t last = std::min(n, first + static_cast<std::size_t>(columns));
          double tallest = 0;
          // Each row takes two passes. The first lets the cards choose their height at the fixed
          // width; the second lays them out again at the tallest one's height, so all cards of a
          // row end level. Heights of 80, 120 and 100 all become 120.
          for (std::size_t i = first; i < last; ++i) {
            tallest = std::max(tallest, placer.layoutChild(i, {cellWidth, cellWidth, 0, view::kInfinity}).height);
          }
          for (std::size_t i = first; i < last; ++i) {
            placer.layoutChild(i, view::Constraints::tight({cellWidth, tallest}));
            placer.positionChild(i, {static_cast<double>(i - first) * (cellWidth + space), y});
          }
          // The gap is added only when another row follows, so the grid's height ends with its
          // last card. With no cards the loop is skipped and the height is 0.
          y += tallest + (last < n ? space : 0);
        }
        return {w, y};
      }};
}

}  // namespace kit
