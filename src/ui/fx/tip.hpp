// The kit's hover hint: after a short hover a small card beside its control shows a text, an optional second
// line and optional key caps; the control's tooltip tells assistive technology the same.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "view/core.hpp"
#include "view/geometry.hpp"
#include "view/text.hpp"

namespace fx {

enum class TipSide { right, top, bottom, left };

struct FxTip {
  std::string text;
  std::string detail;
  /// Rows of a label and a shortcut ("Undo", "Ctrl+Z") drawn as key caps.
  std::vector<std::pair<std::string, std::string>> keys;
  TipSide side = TipSide::top;
  /// False: no hint and no tooltip.
  bool show = true;
  view::View child;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Where a tip card of `card` size goes beside the rectangle `anchor` in an area of `area` size: on the preferred
/// side, else the opposite one when only that fits, and always 8 px inside the area.
view::Point placeTip(view::Size area, view::Size card, const view::Rect& anchor, TipSide side);

/// The width at which `text` wraps into as few lines as at `maxWidth` but with lines of nearly equal length.
double balancedWidth(const std::string& text, const view::TextStyle& style, double maxWidth);

}  // namespace fx
