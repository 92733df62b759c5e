// Rows and columns: children side by side, with fixed gaps, flexible children that share the free space, and
// alignment across the axis, including alignment of text baselines.
#pragma once

#include <vector>

#include "view/core.hpp"

namespace view {

enum class MainAxis { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class CrossAxis { start, end, center, stretch, baseline };

struct Row {
  std::vector<View> children;
  double gap = 0;
  MainAxis main = MainAxis::start;
  CrossAxis cross = CrossAxis::center;
  /// As narrow as the children (else as wide as allowed).
  bool shrink = false;
  std::unique_ptr<Element> createElement() const;
};

struct Column {
  std::vector<View> children;
  double gap = 0;
  MainAxis main = MainAxis::start;
  CrossAxis cross = CrossAxis::center;
  /// As short as the children (else as tall as allowed).
  bool shrink = false;
  std::unique_ptr<Element> createElement() const;
};

/// A child of a row or column that takes `flex` shares of the free space, exactly.
struct Expanded {
  int flex = 1;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// A child of a row or column that may take up to `flex` shares of the free space, and may be smaller.
struct Flexible {
  int flex = 1;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Empty space that takes `flex` shares of a row's or column's free space.
struct Spacer {
  int flex = 1;
  View build(Context&) const;
};

/// A fixed gap (both ways; in a row it is horizontal, in a column vertical).
struct Gap {
  double size = 0;
  std::unique_ptr<Element> createElement() const;
};

}  // namespace view
