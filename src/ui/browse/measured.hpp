// Boxes that tell their owner how large their child turned out: after a layout that changed it, and only once the
// frame has been drawn, so that the owner's rebuild never runs inside the layout.
#pragma once

#include <functional>
#include <memory>

#include "view/core.hpp"

namespace ui::browse {

/// Reports the child's height.
struct Measured {
  view::View child;
  std::function<void(double height)> onHeight;
  std::unique_ptr<view::Element> createElement() const;
};

/// Reports the child's whole size.
struct MeasuredSize {
  view::View child;
  std::function<void(view::Size size)> onSize;
  std::unique_ptr<view::Element> createElement() const;
};

}  // namespace ui::browse
