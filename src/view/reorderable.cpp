/*
 * Draws a list of equal-height rows and, during a drag, a floating copy of the dragged row above
 * it. A drag begins in start(), from a gesture on the row or on a handle inside it, and a listener
 * around the whole stack then feeds move() and end(). The gap is recomputed both when the pointer
 * moves and on edge-scroll ticks, and each row shifts according to it. Rows learn their index and
 * part through a provided ReorderRow, which handles read to find what they should drag.
 */
#include "view/reorderable.hpp"

#include <optional>

#include "view/animation.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/row_drag.hpp"
#include "view/stack.hpp"
#include "view/ticker.hpp"

namespace view {

namespace {

/// The index of a row, and its part in a drag.
struct ReorderRow {
  std::size_t index = 0;
  ReorderPart part = ReorderPart::resting;
  // Provide compares old and new values with this, so a row rebuilt with the same index and part
  // does not make its watchers rebuild.
  friend bool operator==(const ReorderRow&, const ReorderRow&) = default;
};

class ReorderableState final : public State<Reorderable> {
 public:
  void start(std::size_t index, Point p) {
    // A gesture carries the index from when it was built, and the list may have become shorter
    // since.
    if (index >= view().count) return;
    setState([&] { drag_ = RowDrag::start(index, p.y, listTop(), view().extent); });
    lift_->setValue(0);
    lift_->forward();
    // The ticker's elapsed time counts from its start, so the previous tick must go back to zero
    // with it.
    lastTick_ = base::Duration(0);
    edgeTicker_->start();
  }
  bool handlesOnly() const { return view().handlesOnly; }

 protected:
  void init() override {
    controller_ = view().controller ? view().controller : std::make_shared<ScrollController>();
    edgeTicker_.emplace(context(), [this](base::Duration e) { edgeScroll(e); });
    lift_ = std::make_shared<Animation>(context(), kReorderLift, 0);
    liftListening_ = lift_->listen([this] {
      // Each step of the lift rebuilds the list to redraw the floating copy; without a drag there
      // is none to redraw.
      if (drag_) setState();
    });
  }
  void updated(const Reorderable& previous) override {
    // When the view stops naming a controller, the current one stays, and with it the scroll
    // position.
    if (view().controller && view().controller != controller_) controller_ = view().controller;
  }
  void dispose() override { edgeTicker_.reset(); }

  View build(Context&) override {
    const Reorderable& r = view();
    const double ext = r.extent;
    View rows =
        View(Items{.count = r.count, .extent = ext, .builder = [this](Context& c, std::size_t i) { return row(c, i); }})
            .withHandle(r.rows);
    std::vector<View> layers;
    layers.push_back(r.viewport ? r.viewport(context(), rows)
                                : View(Scroll{.segments = {rows}, .controller = controller_}));
    if (drag_) {
      // The pointer is in window coordinates while the stack places its layers from its own top,
      // so this box's window top is subtracted.
      const double top = drag_->floatingTop(context().globalRect().y);
      View row = r.builder ? r.builder(context(), drag_->from) : View();
      row = r.proxy ? r.proxy(context(), row, lift_->curved(curves::easeOut))
                    : View(Opacity{.opacity = 0.9, .child = row});
      row = Provide<ReorderRow>{.value = {drag_->from, ReorderPart::floating}, .child = row};
      layers.push_back(
          Positioned{.left = 0, .top = top, .right = 0, .height = ext, .child = Barrier{.ignore = true, .child = row}});
    }
    // Moves and the release are heard here, above the rows: the dragged row may scroll out and be dropped.
    return PointerListener{.onEvent =
                               [this](const PointerEvent& e, Point) {
                                 if (!drag_) return;
                                 if (e.kind == PointerKind::move) move(e.position);
                                 if (e.kind == PointerKind::up || e.kind == PointerKind::cancel) end();
                               },
                           .child = Stack{.children = layers, .fit = StackFit::expand}};
  }

 private:
  /// Where the first row is: the top of the rows' segment, scrolled.
  double listTop() const {
    if (const Element* rows = view().rows.element(); rows && rows->hasSize()) return rows->globalRect().y;
    // Without a laid-out rows element, the top follows from the scroll offset: a box at 100
    // scrolled by 30 has its first row at 70.
    return context().globalRect().y - controller_->offset();
  }

  View row(Context& c, std::size_t i) {
    View item = view().builder ? view().builder(c, i) : View();
    const bool held = drag_ && drag_->from == i;
    const double shift = drag_ ? drag_->shiftOf(i, view().extent) : 0;
    // Always the same wrappers, so that the held row keeps what it holds (its grip and the drag) as the drag starts;
    // it shows only as the floating copy meanwhile.
    View moved = Transform::translate(0, shift, Opacity{.opacity = held ? 0.0 : 1.0, .child = item});
    moved = Provide<ReorderRow>{.value = {i, held ? ReorderPart::held : ReorderPart::resting}, .child = moved};
    if (view().handlesOnly) return moved;
    return Gestures{.onDragStart = [this, i](Point p) { start(i, p); }, .child = moved};
  }

  void move(Point p) {
    // The caller has already checked that a drag is under way; drag_ is dereferenced here without
    // a test.
    drag_->pointerY = p.y;
    updateGap();
  }

  void updateGap() {
    // gapAt() clamps to count - 1, which would wrap around for an empty list.
    if (!drag_ || view().count == 0) return;
    const std::size_t gap = drag_->gapAt(listTop(), view().count, view().extent);
    setState([&] { drag_->gap = gap; });
  }

  // Scrolls by speed times the time since the last tick, so the pace does not depend on the frame
  // rate: halfway into a band at 900 pixels a second, a 16 ms tick moves 7.2 pixels.
  void edgeScroll(base::Duration elapsed) {
    const double dt = std::chrono::duration<double>(elapsed - lastTick_).count();
    lastTick_ = elapsed;
    if (!drag_ || dt <= 0 || !controller_->attached()) return;
    const Rect box = context().globalRect();
    const double depth = edgeDepth(drag_->pointerY, box.y + view().edgeInset, box.bottom(), view().edge);
    if (depth == 0) return;
    controller_->jumpTo(controller_->offset() + depth * view().edgeSpeed * dt);
    // Rows pass under a pointer that may be still, so the gap cannot wait for the next move.
    updateGap();
  }

  void end() {
    edgeTicker_->stop();
    if (!drag_) return;
    // Both places are copied before the drag is cleared, and onReorder runs last, when no drag is
    // left. The new index counts with the row already taken out: from 1 to 3, old rows 2 and 3
    // become 1 and 2. A row dropped in its own place is not reported.
    const std::size_t from = drag_->from, to = drag_->gap;
    setState([&] { drag_.reset(); });
    if (from != to && view().onReorder) view().onReorder(from, to);
  }

  std::shared_ptr<ScrollController> controller_;
  std::shared_ptr<Animation> lift_;
  base::Subscription liftListening_;
  std::optional<Ticker> edgeTicker_;
  base::Duration lastTick_{0};
  // Empty when nothing is dragged; the build, the ticks and the pointer events all test it.
  std::optional<RowDrag> drag_;
};

}  // namespace

std::shared_ptr<StateBase> Reorderable::createState() const { return base::make<ReorderableState>(); }

View ReorderHandle::build(Context& context) const {
  const auto* row = context.read<ReorderRow>();
  auto* list = context.ancestorState<ReorderableState>();
  // The child is returned without a gesture outside a row, in the floating copy, and in lists
  // where the whole row already starts the drag.
  if (!row || row->part == ReorderPart::floating || !list || !list->handlesOnly()) return child;
  // The gesture may outlive the list's state, so it holds the state weakly and checks that it is
  // still mounted.
  std::weak_ptr<ReorderableState> weak = base::sharedFrom(list);
  return Gestures{.onDragStart =
                      [weak, index = row->index](Point p) {
                        if (auto held = weak.lock(); held && held->mounted()) held->start(index, p);
                      },
                  .child = child};
}

ReorderPart reorderPartOf(Context& context) {
  // Watching makes the caller rebuild when its part changes; outside any row the answer is
  // resting.
  const auto* row = context.maybeWatch<ReorderRow>();
  return row ? row->part : ReorderPart::resting;
}

}  // namespace view
