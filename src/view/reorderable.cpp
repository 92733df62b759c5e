#include "view/reorderable.hpp"

#include <cmath>
#include <optional>

#include "view/animation.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/ticker.hpp"

namespace view {

namespace {

/// The index of the row a handle sits in.
struct ReorderRow {
  std::size_t index = 0;
  friend bool operator==(const ReorderRow&, const ReorderRow&) = default;
};

class ReorderableState final : public State<Reorderable> {
 public:
  void start(std::size_t index, Point p) {
    const Rect box = context().globalRect();
    const double rowTop = box.y + static_cast<double>(index) * view().extent - controller_->offset();
    grabOffset_ = p.y - rowTop;
    setState([&] {
      dragging_ = index;
      gap_ = index;
      pointerY_ = p.y;
    });
    lift_->setValue(0);
    lift_->forward();
    edgeTicker_->start();
  }

 protected:
  void init() override {
    controller_ = view().controller ? view().controller : std::make_shared<ScrollController>();
    edgeTicker_.emplace(context(), [this](base::Duration e) { edgeScroll(e); });
    lift_ = std::make_shared<Animation>(context(), kReorderLift, 0);
    liftListening_ = lift_->listen([this] {
      if (dragging_) setState();
    });
  }
  void updated(const Reorderable& previous) override {
    if (view().controller && view().controller != controller_) controller_ = view().controller;
  }
  void dispose() override { edgeTicker_.reset(); }

  View build(Context&) override {
    const Reorderable& r = view();
    const double ext = r.extent;
    std::vector<View> layers;
    layers.push_back(Scroll{
        .segments = {Items{
            .count = r.count, .extent = ext, .builder = [this](Context& c, std::size_t i) { return row(c, i); }}},
        .controller = controller_});
    if (dragging_) {
      const Rect box = context().globalRect();
      const double top = pointerY_ - box.y - grabOffset_;
      View row = view().builder(context(), *dragging_);
      row = view().proxy ? view().proxy(context(), row, lift_->curved(curves::easeOut))
                         : View(Opacity{.opacity = 0.9, .child = row});
      layers.push_back(
          Positioned{.left = 0, .top = top, .right = 0, .height = ext, .child = Barrier{.ignore = true, .child = row}});
    }
    // Moves and the release are heard here, above the rows: the dragged row may scroll out and be dropped.
    return PointerListener{.onEvent =
                               [this](const PointerEvent& e, Point) {
                                 if (!dragging_) return;
                                 if (e.kind == PointerKind::move) move(e.position);
                                 if (e.kind == PointerKind::up || e.kind == PointerKind::cancel) end();
                               },
                           .child = Stack{.children = layers, .fit = StackFit::expand}};
  }

 private:
  View row(Context& c, std::size_t i) {
    View item = view().builder ? view().builder(c, i) : View();
    double shift = 0;
    if (dragging_) {
      const std::size_t from = *dragging_, to = gap_;
      // The dragged row keeps its gesture (its drag is under way) but shows only as the floating copy.
      if (i == from) item = Opacity{.opacity = 0, .child = item};
      if (from < to && i > from && i <= to) shift = -view().extent;
      if (to < from && i >= to && i < from) shift = view().extent;
    }
    View moved = shift != 0 ? View(Transform::translate(0, shift, item)) : item;
    if (view().handlesOnly) return Provide<ReorderRow>{.value = {i}, .child = moved};
    return Gestures{.onDragStart = [this, i](Point p) { start(i, p); }, .child = moved};
  }

  void move(Point p) {
    pointerY_ = p.y;
    updateGap();
  }

  void updateGap() {
    if (!dragging_ || view().count == 0) return;
    const Rect box = context().globalRect();
    const double centre = pointerY_ - grabOffset_ + view().extent / 2 - box.y + controller_->offset();
    const double at = std::floor(centre / view().extent);
    const std::size_t gap = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(view().count - 1)));
    setState([&] { gap_ = gap; });
  }

  void edgeScroll(base::Duration elapsed) {
    const double dt = (elapsed - lastTick_).count() / 1000.0;
    lastTick_ = elapsed;
    if (!dragging_ || dt <= 0) return;
    const Rect box = context().globalRect();
    const double edge = view().edge;
    double speed = 0;
    if (pointerY_ < box.y + edge) speed = -(box.y + edge - pointerY_) / edge;
    if (pointerY_ > box.bottom() - edge) speed = (pointerY_ - (box.bottom() - edge)) / edge;
    if (speed == 0) return;
    speed = std::clamp(speed, -1.0, 1.0) * view().edgeSpeed;
    controller_->jumpTo(controller_->offset() + speed * dt);
    updateGap();
  }

  void end() {
    edgeTicker_->stop();
    lastTick_ = base::Duration(0);
    if (!dragging_) return;
    const std::size_t from = *dragging_, to = gap_;
    setState([&] { dragging_.reset(); });
    if (from != to && view().onReorder) view().onReorder(from, to);
  }

  std::shared_ptr<ScrollController> controller_;
  std::shared_ptr<Animation> lift_;
  base::Subscription liftListening_;
  std::optional<Ticker> edgeTicker_;
  base::Duration lastTick_{0};
  std::optional<std::size_t> dragging_;
  std::size_t gap_ = 0;
  double pointerY_ = 0;
  double grabOffset_ = 0;
};

}  // namespace

std::shared_ptr<StateBase> Reorderable::createState() const { return base::make<ReorderableState>(); }

View ReorderHandle::build(Context& context) const {
  const auto* row = context.read<ReorderRow>();
  auto* list = context.ancestorState<ReorderableState>();
  if (!row || !list) return child;
  std::weak_ptr<ReorderableState> weak = base::sharedFrom(list);
  return Gestures{.onDragStart =
                      [weak, index = row->index](Point p) {
                        if (auto held = weak.lock(); held && held->mounted()) held->start(index, p);
                      },
                  .child = child};
}

}  // namespace view
