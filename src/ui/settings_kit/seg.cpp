#include "ui/settings_kit/seg.hpp"

#include <algorithm>
#include <cmath>

#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace kit {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {
constexpr double kOuterPad = 6;
constexpr double kSegmentGap = 2;
constexpr double kSegmentPad = 24;
constexpr double kIconExtra = 20;
}  // namespace

double kitSegWidth(const std::vector<std::pair<std::string, bool>>& labels) {
  if (labels.empty()) return kOuterPad;
  double width = kOuterPad + kSegmentGap * static_cast<double>(labels.size() - 1);
  for (const auto& [label, icon] : labels) {
    width += kitTextWidth(label, kitStyle(12.5, {.weight = 600})) + kSegmentPad + (icon ? kIconExtra : 0);
  }
  return std::ceil(width);
}

View KitSegLayout::build(view::Context&) const {
  const double h = height;
  const double pad = h >= 30 ? 3 : 2;
  const double outerRadius = h >= 36 ? 12 : h >= 30 ? 10 : 9;
  const double segmentRadius = h >= 36 ? 9 : 7;
  const double iconSize = h >= 30 ? 16 : 14;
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
          const double least = kitTextWidth(s.label, kitStyle(12.5, {.weight = 600}).withSize(size));
          std::vector<View> content;
          if (s.icon) {
            content.push_back(fx::FxIcon{.icon = *s.icon, .size = iconSize, .color = ink});
            content.push_back(view::Gap{6});
          }
          content.push_back(view::Flexible{
              .child = Box{.minWidth = least,
                           .child = view::Text{
                               s.label, style, {.maxLines = 1, .wrap = false, .align = view::TextAlign::center}}}});
          std::vector<view::Shadow> shadows;
          if (s.selected && h >= 30) shadows.push_back({.color = 0x66000000, .offset = {0, 1}, .blur = 2});
          return view::AnimatedBox{.box = Box{.height = inner,
                                              .padding = Insets::horizontal(grow ? 6 : 12),
                                              .fill = s.selected ? Color(0xFF2B2B34) : Color::transparent,
                                              .radius = segmentRadius,
                                              .shadows = shadows,
                                              .child = view::Row{.children = content,
                                                                 .main = view::MainAxis::center,
                                                                 .cross = view::CrossAxis::center,
                                                                 .shrink = !grow}},
                                   .duration = base::Duration(120)};
        },
        .ringRadius = 7,
        .label = s.label,
        .selected = s.selected};
    if (i > 0) children.push_back(view::Gap{kSegmentGap});
    children.push_back(expand ? View(view::Expanded{.child = segment}) : segment);
  }
  return view::Semantics{
      .role = view::Role::group,
      .label = label,
      .child = Box{.height = h,
                   .padding = Insets::all(pad),
                   .fill = 0xFF0E0E12,
                   .radius = outerRadius,
                   .border = {1, 0xFF26262E},
                   .child = view::Row{.children = children, .cross = view::CrossAxis::center, .shrink = !expand}}};
}

}  // namespace kit
