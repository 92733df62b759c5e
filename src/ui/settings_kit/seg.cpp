/*
 * Draws a segmented control from labels with optional icons, and computes the width it needs when
 * it hugs its content. `KitSegLayout::build` derives the sizes from the height, makes one
 * pressable per segment and hands each label to `segmentLabel`, which decides at layout time
 * whether it fits. The selection comes in with the segments and is not stored here; a tap only
 * runs the segment's `onTap`. The constants behind `kitSegWidth` mirror paddings and gaps used in
 * `build`, so the two must change together.
 */
#include "ui/settings_kit/seg.hpp"

#include <algorithm>
#include <cmath>

#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace kit {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {
// At heights below 30 this is 2 of padding and 1 of border on both sides: 2 * (2 + 1) = 6.
constexpr double kOuterPad = 6;
constexpr double kSegmentGap = 2;
// The 12 of padding on each side of a hugging segment's content.
constexpr double kSegmentPad = 24;
// At heights below 30, an icon of 14 plus the gap of 6 after it.
constexpr double kIconExtra = 20;
constexpr double kLeastFade = 8;
constexpr Color kGround = 0xFF0E0E12;
constexpr Color kSelectedFill = 0xFF2B2B34;
constexpr base::Duration kSegmentMotion{120};
}  // namespace

double kitSegWidth(const std::vector<std::pair<std::string, bool>>& labels) {
  // Without this return, `labels.size() - 1` would wrap around to a huge unsigned number.
  if (labels.empty()) return kOuterPad;
  double width = kOuterPad + kSegmentGap * static_cast<double>(labels.size() - 1);
  // Every label is measured at 600, the selected weight, so the result holds whichever segment is
  // current. Labels 40.3 and 50.2 wide, the second with an icon, give 6 + 2 + 64.3 + 94.2 = 166.5,
  // returned as 167.
  for (const auto& [label, icon] : labels) {
    width += kitTextWidth(label, kitStyle(12.5, {.weight = 600})) + kSegmentPad + (icon ? kIconExtra : 0);
  }
  return std::ceil(width);
}

namespace {

/// The segment's label on one line, centred; a label wider than its room is cut at the end and fades out into
/// the segment's ground there. It asks for its full width (`least`) wherever the row has that room.
View segmentLabel(const std::string& label, const view::TextStyle& style, double least, Color ground) {
  // The room is known only at layout, after this function has returned, so the builder captures
  // copies.
  return view::LayoutBuilder{.builder = [label, style, least, ground](view::Context&, const view::Constraints& c) {
    const double room = c.maxWidth;
    if (view::measureText(label, style).width <= room) {
      // `least` is measured at the heavier weight and can exceed the room although the text fits,
      // so the minimum is capped at the room.
      return View(
          Box{.minWidth = std::min(least, room),
              .child = view::Text{label, style, {.maxLines = 1, .wrap = false, .align = view::TextAlign::center}}});
    }
    // The fade is as wide as an ellipsis and at least 8, but never wider than the room: with an
    // ellipsis of 11, a room of 40 gives 11 and a room of 5 gives 5.
    const double fade = std::min(room, std::max(kLeastFade, view::measureText("\u2026", style).width));
    return View(Box{
        .width = room,
        .child = view::Clip{
            .child = view::Stack{.children = {view::Text{label, style, {.maxLines = 1, .wrap = false}},
                                              view::Positioned{.top = 0,
                                                               .right = 0,
                                                               .bottom = 0,
                                                               .width = fade,
                                                               .child = Box{.gradient = view::Gradient{
                                                                                .from = view::Alignment::centerLeft(),
                                                                                .to = view::Alignment::centerRight(),
                                                                                .stops = {{0, ground.withOpacity(0)},
                                                                                          {1, ground}}}}}}}}});
  }};
}

}  // namespace

View KitSegLayout::build(view::Context&) const {
  const double h = height;
  const double pad = h >= 30 ? 3 : 2;
  const double outerRadius = h >= 36 ? 12 : h >= 30 ? 10 : 9;
  // Equals the outer radius less the padding at each height step (9 - 2, 10 - 3, 12 - 3), so the
  // inner corners follow the outer ones.
  const double segmentRadius = h >= 36 ? 9 : 7;
  const double iconSize = h >= 30 ? 16 : 14;
  // Takes off the padding and the border of 1 at top and bottom: height 28 leaves 28 - 4 - 2 = 22.
  const double inner = h - 2 * pad - 2;
  std::vector<View> children;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto s = segments[i];
    const double size = fontSize;
    const bool grow = expand;
    View segment = KitPressable{
        .onTap = s.onTap,
        .builder = [s, size, grow, inner, segmentRadius, iconSize, h](view::Context&, bool hovered) -> View {
          const Color ink = s.selected ? Color::white : hovered ? Color(kInk) : Color(0xFF9A9AA6);
          const auto style = kitStyle(12.5, {.color = ink, .weight = s.selected ? 600.0 : 500.0}).withSize(size);
          // Measured at 600 even while the label is drawn at 500, so selecting a segment does not
          // change the width it asks for.
          const double least = kitTextWidth(s.label, kitStyle(12.5, {.weight = 600}).withSize(size));
          std::vector<View> content;
          if (s.icon) {
            content.push_back(fx::FxIcon{.icon = *s.icon, .size = iconSize, .color = ink});
            content.push_back(view::Gap{6});
          }
          // The fade follows the fill as it changes with the selection, over the same time.
          content.push_back(view::Flexible{
              .child = view::AnimatedValue{.value = s.selected ? 1.0 : 0.0,
                                           .duration = kSegmentMotion,
                                           .curve = view::curves::linear,
                                           .builder = [label = s.label, style, least](view::Context&, double t) {
                                             return segmentLabel(label, style, least,
                                                                 Color::lerp(kGround, kSelectedFill, t));
                                           }}});
          std::vector<view::Shadow> shadows;
          if (s.selected && h >= 30) shadows.push_back({.color = 0x66000000, .offset = {0, 1}, .blur = 2});
          return view::AnimatedBox{.box = Box{.height = inner,
                                              .padding = Insets::horizontal(grow ? 6 : 12),
                                              .fill = s.selected ? Color(kSelectedFill) : Color::transparent,
                                              .radius = segmentRadius,
                                              .shadows = shadows,
                                              .child = view::Row{.children = content,
                                                                 .main = view::MainAxis::center,
                                                                 .cross = view::CrossAxis::center,
                                                                 .shrink = !grow}},
                                   .duration = kSegmentMotion,
                                   .curve = view::curves::linear};
        },
        .ringRadius = 7,
        .label = s.label,
        .picked = s.selected};
    // Gaps stand only between segments, n - 1 of them, as `kitSegWidth` counts.
    if (i > 0) children.push_back(view::Gap{kSegmentGap});
    children.push_back(expand ? View(view::Expanded{.child = segment}) : segment);
  }
  return view::Semantics{
      .role = view::Role::group,
      .label = label,
      .child = Box{.height = h,
                   .padding = Insets::all(pad),
                   .fill = kGround,
                   .radius = outerRadius,
                   .border = {1, 0xFF26262E},
                   .child = view::Row{.children = children, .cross = view::CrossAxis::center, .shrink = !expand}}};
}

}  // namespace kit
