// Whether a view can be seen: painted at all (no group above it at no opacity, a box of some size), and with some
// of it inside the window and every clip above it (a viewport it has scrolled out of, a folded header). The
// accessibility export says so of every node; a view that cannot be seen stays in the tree, for assistive technology
// that scrolls to it.
#pragma once

#include "view/core.hpp"

namespace view {

class Stage;

/// What is left to be seen of a subtree: the window area that every clip above it leaves, and whether everything
/// above it paints. Taken down the tree one element at a time.
class Sight {
 public:
  /// The sight at the root of the stage's tree: the whole window.
  static Sight ofWindow(const Stage& stage);
  /// The sight of `element`'s children, given that this is the sight of `element` itself (its parent's).
  Sight below(const Element& element) const;
  /// True when `element`, seen through this sight (its parent's), paints something.
  bool painted(const Element& element) const;
  /// True when `element` paints something and some of it lies within the sight.
  bool onScreen(const Element& element) const;

 private:
  /// The element's coordinates in the window's, from its parent's, which this sight keeps.
  Matrix toWindow(const Element& element) const;
  /// What the element and its children paint, in window coordinates.
  Rect paintedArea(const Element& element) const;

  Rect area_;
  bool paints_ = true;
  Matrix parentToWindow_;
};

/// The sight of `element` from the root of its stage down: seen through all that lies above it. (What lies under an
/// Offstage is not on stage at all.)
Sight sightAbove(const Element& element);

}  // namespace view
