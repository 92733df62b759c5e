/*
 * Lays eight strips over a child and hands a press on one to the host as a resize; an area of its
 * own turns a drag into a window move and a double tap into a maximise. The strips' state listens
 * to the host's window state and rebuilds only when the strips must come or go.
 */
#include "view/window_frame.hpp"

#include "view/box.hpp"
#include "view/input.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

View withEdges(Stage* stage, const ResizeEdges& v) {
  auto edge = [stage](WindowEdge e, Cursor cursor, Positioned at) {
    at.child =
        Gestures{.onPress = [stage, e](Point p) { stage->host().startResize(e, p); }, .cursor = cursor, .child = Box{}};
    return View(at);
  };
  // Corners are squares of twice the band and the edges stop short of them: with a band of 6, the
  // top strip is 6 high and begins 12 in from either side.
  const double b = v.band, corner = v.band * 2;
  return Stack{
      .children =
          {v.child, edge(WindowEdge::top, Cursor::resizeTop, {.left = corner, .top = 0, .right = corner, .height = b}),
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

/// Follows the window: edgeless while it is maximised or full screen.
class ResizeEdgesState final : public State<ResizeEdges> {
 protected:
  void init() override {
    Host& host = context().stage().host();
    changed_ = host.windowStateChanged().listen([this] { check(); });
    // The subscription tells only of later changes, so the present state is read here; a window
    // that is already maximised starts without edges.
    edgeless_ = host.maximized() || host.fullscreen();
  }
  void dispose() override { changed_.reset(); }
  View build(Context& c) override {
    // The child keeps its place in the tree either way, so its state survives a maximise.
    if (edgeless_) return Stack{.children = {view().child}, .fit = StackFit::expand};
    return withEdges(&c.stage(), view());
  }

 private:
  void check() {
    if (!mounted()) return;
    const Host& host = context().stage().host();
    const bool edgeless = host.maximized() || host.fullscreen();
    // A change that leaves the answer the same, such as from maximised to full screen, causes no
    // rebuild.
    if (edgeless != edgeless_) setState([&] { edgeless_ = edgeless; });
  }

  bool edgeless_ = false;
  base::Subscription changed_;
};

}  // namespace

std::shared_ptr<StateBase> ResizeEdges::createState() const { return base::make<ResizeEdgesState>(); }

View MoveArea::build(Context& c) const {
  Stage* stage = &c.stage();
  return Gestures{.onDoubleTap = [stage] { stage->host().toggleMaximize(); },
                  .onDragStart = [stage](Point p) { stage->host().startMove(p); },
                  .child = child};
}

}  // namespace view
