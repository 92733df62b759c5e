// What a frameless window draws instead of the desktop's frame: edges and corners that resize it, and areas (a
// title bar) that move it and maximise it on a double click.
#pragma once

#include "view/core.hpp"

namespace view {

/// The child with a band along each edge (and a square at each corner) that resizes the window. While the window
/// is maximised or full screen it has no edges to resize, and the child is shown alone.
struct ResizeEdges {
  View child;
  double band = 6;
  std::shared_ptr<StateBase> createState() const;
};

/// Pressing it moves the window; a double click maximises (or restores) it.
struct MoveArea {
  View child;
  View build(Context& context) const;
};

}  // namespace view
