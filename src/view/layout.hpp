// Layouts that place children by rules given from outside: wrapping runs, placement delegates, and views built
// from the constraints they are given.
#pragma once

#include <functional>
#include <vector>

#include "view/core.hpp"

namespace view {

enum class WrapAlign { start, end, center, spaceBetween };

/// Children left to right, starting a new run when the next one does not fit.
struct Wrap {
  std::vector<View> children;
  double spacing = 0;
  double runSpacing = 0;
  WrapAlign align = WrapAlign::start;
  /// Where children sit within their run's height: -1 top, 0 centre, 1 bottom.
  double crossAlign = -1;
  std::unique_ptr<Element> createElement() const;
};

/// One child placed by a delegate: given the constraints, the delegate says what the child may be and where it
/// goes. `size` says how large this view is (as large as allowed when absent).
struct Place {
  std::function<Constraints(const Constraints&)> childConstraints;
  std::function<Point(Size self, Size child)> position;
  std::function<Size(const Constraints&)> size;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// What a multi-child placement delegate may do with the children, by index.
class Placer {
 public:
  virtual ~Placer() = default;
  virtual std::size_t count() const = 0;
  virtual Size layoutChild(std::size_t index, const Constraints& constraints) = 0;
  virtual void positionChild(std::size_t index, Point at) = 0;
};

/// Several children laid out by a delegate that returns this view's size.
struct PlaceAll {
  std::vector<View> children;
  std::function<Size(Placer&, const Constraints&)> layout;
  std::unique_ptr<Element> createElement() const;
};

/// Builds its child from the constraints it is given, during layout.
struct LayoutBuilder {
  std::function<View(Context&, const Constraints&)> builder;
  std::unique_ptr<Element> createElement() const;
};

}  // namespace view
