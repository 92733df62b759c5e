#include "view/window_frame.hpp"

#include "view/box.hpp"
#include "view/input.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace view {

View ResizeEdges::build(Context& c) const {
  if (!enabled) return child;
  Stage* stage = &c.stage();
  auto edge = [stage](WindowEdge e, Cursor cursor, Positioned at) {
    at.child =
        Gestures{.onPress = [stage, e](Point p) { stage->host().startResize(e, p); }, .cursor = cursor, .child = Box{}};
    return View(at);
  };
  const double b = band, corner = band * 2;
  return Stack{
      .children =
          {child, edge(WindowEdge::top, Cursor::resizeTop, {.left = corner, .top = 0, .right = corner, .height = b}),
           edge(WindowEdge::bottom, Cursor::resizeBottom, {.left = corner, .right = corner, .bottom = 0, .height = b}),
           edge(WindowEdge::left, Cursor::resizeLeft, {.left = 0, .top = corner, .bottom = corner, .width = b}),
           edge(WindowEdge::right, Cursor::resizeRight, {.top = corner, .right = 0, .bottom = corner, .width = b}),
           edge(WindowEdge::topLeft, Cursor::resizeTopLeft, {.left = 0, .top = 0, .width = corner, .height = corner}),
           edge(WindowEdge::topRight, Cursor::resizeTopRight,
                {.top = 0, .right = 0, .width = corner, .height = corner}),
           edge(WindowEdge::bottomLeft, Cursor::resizeBottomLeft,
                {.left = 0, .bottom = 0, .width = corner, .height = corner}),
           edge(WindowEdge::bottomRight, Cursor::resizeBottomRight,
                {.right = 0, .bottom = 0, .width = corner, .height = corner})},
      .fit = StackFit::expand};
}

View MoveArea::build(Context& c) const {
  Stage* stage = &c.stage();
  return Gestures{.onDoubleTap = [stage] { stage->host().toggleMaximize(); },
                  .onDragStart = [stage](Point p) { stage->host().startMove(p); },
                  .child = child};
}

}  // namespace view
