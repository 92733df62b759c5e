// Boxes: size, margin, padding, alignment, fill, gradient, border, rounded corners, shadows and clipping in one
// view; and the single-child layouts built on the same idea (fold by a factor, scale down to fit, intrinsic width,
// aspect ratio).
#pragma once

#include <optional>
#include <vector>

#include "view/canvas.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace view {

struct Border {
  double width = 0;
  Color color = Color::transparent;
  friend bool operator==(const Border&, const Border&) = default;
};

/// A box around an optional child. Without a child and without a size it fills the space it is given (when
/// bounded). With `align`, the child may be smaller and is placed within the box, which then fills the space.
struct Box {
  std::optional<double> width;
  std::optional<double> height;
  double minWidth = 0;
  double maxWidth = kInfinity;
  double minHeight = 0;
  double maxHeight = kInfinity;
  Insets margin;
  Insets padding;
  std::optional<Alignment> align;
  Color fill = Color::transparent;
  std::optional<Gradient> gradient;
  /// Corner radius of all four corners; `corners` gives them one by one and wins when set.
  double radius = 0;
  std::optional<Radii> corners;
  bool circle = false;
  Border border;
  std::vector<Shadow> shadows;
  /// The child paints every pixel of the box's shape opaquely (an opaque picture that fills it), so the shadows
  /// are left out where it hides them. An opaque fill without a gradient counts the same on its own.
  bool opaqueChild = false;
  /// Clips the child to the box's (rounded) shape.
  bool clip = false;
  View child;

  Radii radii(Size size) const;
  std::unique_ptr<Element> createElement() const;
};

/// The child centred in the space given.
struct Center {
  View child;
  View build(Context&) const;
};

/// A child laid out at its own size, whose height (or width) counts only `factor` of it; the rest is clipped.
/// Folding a header by a factor from 1 to 0 collapses it smoothly.
struct Fold {
  double factor = 1;
  bool vertical = true;
  Alignment align = Alignment::topCenter();
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// The child at its natural size, scaled down (never up) so that it fits the space given.
struct ScaleDown {
  Alignment align = Alignment::center();
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// The child at the width it would take with no limit (its widest line or row), within the space given.
struct IntrinsicWidth {
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// The child at a fixed ratio of width to height, as wide as it may be.
struct AspectRatio {
  double ratio = 1;
  View child;
  std::unique_ptr<Element> createElement() const;
};

}  // namespace view
