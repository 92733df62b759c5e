// Views that change how their child is painted: group opacity, transforms, clips, desaturation, and custom
// painters that repaint without a rebuild.
#pragma once

#include <functional>
#include <memory>

#include "base/signal.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"

namespace view {

/// The child painted as one group at `opacity` (nothing at 0; unchanged at 1).
struct Opacity {
  double opacity = 1;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// The child painted and hit-tested through a transform about `origin` (an alignment within the child's box).
/// Layout is not affected.
struct Transform {
  Matrix matrix;
  Alignment origin = Alignment::center();
  View child;
  static Transform scale(double factor, View child) {
    return {.matrix = Matrix::scaling(factor, factor), .child = std::move(child)};
  }
  static Transform translate(double dx, double dy, View child) {
    return {.matrix = Matrix::translation(dx, dy), .child = std::move(child)};
  }
  std::unique_ptr<Element> createElement() const;
};

/// The child clipped to its box, with optional rounded corners.
struct Clip {
  Radii radii;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// The child's colours drained toward grey by `amount` (0 leaves it, 1 makes it grey).
struct Desaturate {
  double amount = 1;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Blurs what has been painted behind its box (a frosted backdrop), then paints the child over it.
struct BackdropBlur {
  double sigma = 6;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Keeps a picture of its child at device size and paints that while nothing inside changes, so that what changes
/// around it (an animation behind, a caret beside) does not paint the child again, nor the child its surroundings.
struct RepaintBoundary {
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Paints with a function, behind the child (and `foreground` over it). When `repaint` notifies, only this
/// view is painted again; nothing is built or laid out. Without a child it fills the space given, or `size`.
struct CustomPaint {
  std::function<void(Canvas&, Size)> painter;
  std::function<void(Canvas&, Size)> foreground;
  /// Where `foreground` paints, when that is less than the whole view (a band over a list): a list that scrolls
  /// under it then paints only that part again.
  std::function<Rect(Size)> foregroundArea;
  std::shared_ptr<const base::ChangeNotifier> repaint;
  std::optional<Size> size;
  View child;
  std::unique_ptr<Element> createElement() const;
};

}  // namespace view
