#include "view/scroll.hpp"

#include <algorithm>
#include <cmath>

#include "base/clock.hpp"
#include "view/animation.hpp"
#include "view/canvas.hpp"
#include "view/focus.hpp"
#include "view/gestures.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/reveal.hpp"
#include "view/segment.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

/// A wheel step without a precise delta is animated over this long, so that steps read as motion.
constexpr base::Duration kWheelGlide{120};
/// How much of the viewport a page key scrolls (a little stays in view, for the eye to follow).
constexpr double kPageShare = 0.9;
/// The shortest scroll bar thumb, so that long lists keep one that can be grabbed.
constexpr double kMinThumb = 24;
/// A touchpad's fling: the speed of the last moments of a scroll (over this long) carries on when the fingers
/// lift, slowing to rest over `kFlingTime`, unless it is slower than `kMinFlingSpeed` (pixels a second).
constexpr base::Duration kFlingSample{100};
constexpr base::Duration kFlingTime{850};
constexpr double kMinFlingSpeed = 200;
/// How long a viewport glides to bring the view the keyboard focused into sight.
constexpr base::Duration kRevealGlide{200};

/// Claims a press that lands on the scroll bar's thumb, and drags it.
class ThumbDrag final : public Recognizer {
 public:
  std::function<bool(Point)> onThumb;
  std::function<void(double)> moveBy;
  void pointer(const PointerEvent& e, Point local) override {
    if (e.kind == PointerKind::down) {
      dragging_ = false;
      last_ = e.position;
      if (onThumb && onThumb(local))
        claim();
      else
        resign();
    } else if (e.kind == PointerKind::move && dragging_) {
      const Point d = e.position - last_;
      last_ = e.position;
      moveBy(horizontal ? d.x : d.y);
    } else if (e.kind == PointerKind::up || e.kind == PointerKind::cancel) {
      dragging_ = false;
    }
  }
  void won() override { dragging_ = true; }
  void lost() override { dragging_ = false; }
  bool horizontal = false;

 private:
  bool dragging_ = false;
  Point last_;
};

class GridCellElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<GridCell>().child); }
  bool paintsItself() const override { return false; }
};

/// Cells closer than this across their tops lie in one row.
constexpr double kSameRow = 0.5;

/// True for one cell of a grid: an item of a Grid, or a GridCell.
bool isGridCell(const Element& element) {
  const auto* segment = dynamic_cast<const SegmentElement*>(element.parent());
  return (segment && segment->grid()) || dynamic_cast<const GridCellElement*>(&element);
}

/// Calls `fn` with every built cell below `scope` (not with cells inside a cell).
void forEachCell(Element& scope, const std::function<void(Element&)>& fn) {
  scope.forEachChild([&](Element& child) {
    if (isGridCell(child))
      fn(child);
    else
      forEachCell(child, fn);
  });
}

}  // namespace

/// The viewport.
class ScrollElement final : public MultiChildElement, public Scroller {
 public:
  ~ScrollElement() override {
    if (controller_ && controller_->element_ == this) controller_->element_ = nullptr;
  }
  double offset() const { return offset_; }
  double maxOffset() const { return maxOffset_; }
  double extent() const { return extent_; }
  bool horizontal() const { return description<Scroll>().horizontal; }

  /// Moves to `offset` at once. A move `byInput` (the wheel, a touchpad, the scroll bar, a key) places the content
  /// on whole device pixels, so that its pixels can be moved; one asked for by code lands exactly.
  void jumpTo(double offset, bool byInput = false) {
    glide_.reset();
    byInput_ = byInput;
    setOffset(offset);
  }
  void setOffset(double offset) {
    const double clamped = std::clamp(offset, 0.0, maxOffset_);
    if (clamped == offset_) return;
    offset_ = clamped;
    // The content is placed anew, and its pixels moved, when it is laid out (see `show`).
    markNeedsLayout();
    // What the content shows, and where its views are, is read again for assistive technology.
    ownStage().noteTreeChange(*this);
  }
  void animateTo(double target, base::Duration duration, bool byInput = false) {
    target = std::clamp(target, 0.0, maxOffset_);
    if (reduceMotion(*this) || duration.count() <= 0) return jumpTo(target, byInput);
    byInput_ = byInput;
    if (!glide_) glide_ = std::make_unique<Glide>(*this);
    glide_->start(offset_, target, duration);
  }
  /// The start of segment `index` in the content.
  double segmentStart(std::size_t index) const { return index < starts_.size() ? starts_[index] : 0; }
  SegmentElement* segment(std::size_t index) const {
    return index < children_.size() ? dynamic_cast<SegmentElement*>(children_[index].get()) : nullptr;
  }
  bool gliding() const { return glide_ && glide_->running(); }
  double glideTarget() const { return gliding() ? glide_->target() : offset_; }

  /// Scrolls as little as needed for `global` (a rectangle in window coordinates of a view below `child`, one of
  /// this viewport's segments) to show below the headers stuck at the start. Answers how far the content moves.
  double revealRect(const Rect& global, Element& child, bool animate) {
    if (auto* seg = dynamic_cast<SegmentElement*>(&child)) {
      // A pinned header is always in sight.
      if (seg->pinned()) return 0;
      // The segment lays out again, to build the items beside the one now focused.
      seg->markNeedsLayout();
    }
    const Rect local = globalTransform().inverted().apply(global);
    const bool hor = horizontal();
    const double start = (hor ? local.x : local.y) + shown_;
    const double end = start + (hor ? local.width : local.height);
    double target = offset_;
    if (end - start >= extent_ - stuck_ || start < offset_ + stuck_)
      target = start - stuck_;
    else if (end > offset_ + extent_)
      target = end - extent_;
    target = std::clamp(target, 0.0, maxOffset_);
    if (target == glideTarget()) return target - offset_;
    const double moved = target - offset_;
    if (animate)
      animateTo(target, kRevealGlide);
    else
      jumpTo(target);
    return moved;
  }

  /// The fingers left the touchpad: the scroll carries on at its last speed and slows to rest. False when this
  /// viewport was not the one scrolling (or barely moved), so that the viewport that was may take it.
  bool fling() {
    const base::TimePoint now = base::now();
    std::erase_if(samples_, [&](const auto& s) { return now - s.first > kFlingSample; });
    if (samples_.empty()) return false;
    double distance = 0;
    for (const auto& [at, delta] : samples_) distance += delta;
    // The samples span from the first one's time back by a typical event gap, so that one sample has a speed too.
    const double span = std::max<double>(16, static_cast<double>((now - samples_.front().first).count()) + 16) / 1000;
    samples_.clear();
    const double speed = distance / span;
    if (std::abs(speed) < kMinFlingSpeed) return true;
    // The glide's curve starts at three times its mean speed: the distance that starts at `speed`.
    const double seconds = static_cast<double>(kFlingTime.count()) / 1000;
    animateTo(offset_ + speed * seconds / 3, kFlingTime, true);
    flinging_ = gliding();
    return true;
  }

  /// The usual wheel step: see ScrollController::wheel.
  bool wheelStep(double delta, bool precise) {
    const double base = glideTarget();
    const double target = std::clamp(base + delta, 0.0, maxOffset_);
    if (target == base) return false;  // at the edge: let an outer viewport take it
    if (precise) {
      jumpTo(target, true);
    } else {
      animateTo(target, kWheelGlide, true);
    }
    return true;
  }

 protected:
  const Scroll& spec() const { return description<Scroll>(); }

  void rebuild() override {
    updateChildren(children_, spec().segments);
    if (spec().controller.get() != controller_.get()) {
      if (controller_ && controller_->element_ == this) controller_->element_ = nullptr;
      controller_ = spec().controller;
      if (controller_) {
        controller_->element_ = this;
        offset_ = controller_->offset_;
      }
    }
  }
  void unmount() override {
    glide_.reset();
    if (controller_ && controller_->element_ == this) controller_->element_ = nullptr;
    MultiChildElement::unmount();
  }

  Size performLayout(const Constraints& c) override {
    const bool hor = horizontal();
    const Size self = c.biggest();
    extent_ = hor ? self.width : self.height;
    const double cross = hor ? self.height : self.width;
    for (int pass = 0; pass < 2; ++pass) {
      show(offset_);
      double start = 0;
      // Pinned headers stack: each one sticks below those already stuck at the viewport's start.
      double stuck = 0;
      starts_.clear();
      for (auto& child : children_) {
        starts_.push_back(start);
        auto* seg = dynamic_cast<SegmentElement*>(child.get());
        if (!seg) {
          // A plain view in a viewport's segment list is laid out at its own length.
          const Size s =
              child->layout(hor ? Constraints{0, kInfinity, cross, cross} : Constraints{cross, cross, 0, kInfinity});
          child->setOffset({});
          start += hor ? s.width : s.height;
          continue;
        }
        const double under = seg->pinned() || seg->pinnedOver() ? stuck : 0;
        // A header pinned over a few segments keeps where they ended last time until it is told again below.
        seg->setInput({shown_ - start + under, extent_, cross, start, spec().buildAhead, hor, seg->input().pinEnd});
        const Size s = seg->layout(Constraints{});
        seg->setOffset({});
        if (seg->pinned() && shown_ - start + under > 0) stuck += seg->stuckExtent();
        start += hor ? s.width : s.height;
      }
      starts_.push_back(start);
      // A header pinned over a few segments only learns where they end now; it leaves with the last of them.
      for (std::size_t i = 0; i < children_.size(); ++i) {
        auto* seg = dynamic_cast<SegmentElement*>(children_[i].get());
        const auto over = seg ? seg->pinnedOver() : std::nullopt;
        if (!over) continue;
        // What it covers of the viewport's start beyond the headers stuck above it: all of it while stuck, what is
        // left of it in view while pushed away.
        const auto covers = [seg] {
          const auto& in = seg->input();
          if (in.scrolled <= 0) return 0.0;
          if (seg->pinned()) return seg->stuckExtent();
          return std::clamp(in.pinEnd - in.scrolled, 0.0, seg->stuckExtent());
        };
        const double before = seg->pinned() && seg->input().scrolled > 0 ? seg->stuckExtent() : 0;
        auto in = seg->input();
        in.pinEnd = starts_[std::min(i + 1 + *over, children_.size())] - starts_[i];
        seg->setInput(in);
        seg->layout(Constraints{});
        stuck += covers() - before;
      }
      starts_.pop_back();
      total_ = start;
      stuck_ = stuck;
      maxOffset_ = std::max(0.0, total_ - extent_);
      if (offset_ <= maxOffset_) break;
      offset_ = maxOffset_;  // the content got shorter: lay out again at the clamped offset
    }
    Size size = self;
    if (spec().shrink) {
      // Laid out against the whole space first: content shorter than that is all in view, so the viewport can take
      // its length without anything else changing.
      const bool bounded = hor ? c.boundedWidth() : c.boundedHeight();
      const double least = hor ? c.minWidth : c.minHeight;
      const double length = bounded ? std::clamp(total_, least, extent_) : std::max(total_, least);
      (hor ? size.width : size.height) = length;
      extent_ = length;
      maxOffset_ = std::max(0.0, total_ - extent_);
      offset_ = std::min(offset_, maxOffset_);
      show(offset_);
    }
    if (controller_) controller_->update(offset_, maxOffset_, extent_);
    repaintMovedThumb(size);
    if (offset_ != notified_ || maxOffset_ != notifiedMax_) {
      notified_ = offset_;
      notifiedMax_ = maxOffset_;
      ownStage().pointerMayHaveMoved();
      afterFrame([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        dispatch(ScrollNotification{offset_, maxOffset_, extent_, horizontal(), this});
      });
    }
    return size;
  }

  Matrix childTransform(const Element& child) const override {
    const double start = segmentStartOf(child) - shown_;
    return horizontal() ? Matrix::translation(child.offset().x + start, child.offset().y)
                        : Matrix::translation(child.offset().x, child.offset().y + start);
  }
  bool clipsChildren() const override { return true; }
  bool hitsSelf() const override { return true; }
  bool listensToPointer() const override { return true; }

  void forEachChildPainted(const std::function<void(Element&)>& fn) override {
    // Pinned headers paint over the content that scrolls under them.
    for (const bool pinned : {false, true}) {
      for (auto& c : children_) {
        auto* seg = dynamic_cast<SegmentElement*>(c.get());
        if ((seg && seg->pinned()) == pinned) fn(*c);
      }
    }
  }

  void paint(Canvas& canvas) override {
    canvas.save();
    canvas.clipRect(Rect::of({}, size()));
    forEachChildPainted([&](Element& c) { paintChild(c, canvas); });
    canvas.restore();
    paintedThumb_.reset();
    if (spec().scrollbar && maxOffset_ > 0) {
      const ScrollbarStyle style = scrollbarStyle();
      paintedThumb_ = thumbRect(style);
      canvas.fillRounded(*paintedThumb_, Radii::all(style.radius), style.thumb);
    }
  }

  OwnPaint ownPaintWithin(const Rect& local) const override {
    if (!spec().scrollbar || maxOffset_ <= 0) return OwnPaint::nothing;
    return scrollbarTrack(scrollbarStyle()).intersects(local) ? OwnPaint::varied : OwnPaint::nothing;
  }

  std::vector<Rect> stillParts() const override {
    std::vector<Rect> parts;
    for (const auto& c : children_) {
      const auto* seg = dynamic_cast<const SegmentElement*>(c.get());
      if (seg && seg->pinned() && seg->hasSize()) parts.push_back(childTransform(*seg).apply(seg->visualRect()));
    }
    if (paintedThumb_) parts.push_back(*paintedThumb_);
    if (spec().scrollbar && maxOffset_ > 0) parts.push_back(thumbRect(scrollbarStyle()));
    return parts;
  }

  bool hitTest(HitTest& result, Point local) override {
    if (!Rect::of({}, size()).contains(local)) return false;
    auto tryChild = [&](Element& c) {
      if (!c.hasSize()) return false;
      return c.hitTest(result, childTransform(c).inverted().apply(local));
    };
    bool hit = false;
    for (auto it = children_.rbegin(); it != children_.rend() && !hit; ++it) {
      auto* seg = dynamic_cast<SegmentElement*>(it->get());
      if (seg && seg->pinned()) hit = tryChild(**it);
    }
    for (auto it = children_.rbegin(); it != children_.rend() && !hit; ++it) {
      auto* seg = dynamic_cast<SegmentElement*>(it->get());
      if (!seg || !seg->pinned()) hit = tryChild(**it);
    }
    result.add(this, local);
    return true;
  }

  // Page keys scroll the viewport that holds the focus; Control with Home and End go to its ends. The arrow keys
  // move the focus (see arrowFocus).
  bool handleKey(const KeyEvent& e) override {
    if (e.action == KeyAction::up || e.modifiers.alt || e.modifiers.shift) return false;
    if (!e.modifiers.any() && arrowFocus(e.key)) return true;
    double target = offset_;
    if (e.key == "Page_Down" && !e.modifiers.control)
      target = offset_ + extent_ * kPageShare;
    else if (e.key == "Page_Up" && !e.modifiers.control)
      target = offset_ - extent_ * kPageShare;
    else if (e.key == "Home" && e.modifiers.control)
      target = 0;
    else if (e.key == "End" && e.modifiers.control)
      target = maxOffset_;
    else
      return false;
    target = std::clamp(target, 0.0, maxOffset_);
    if (target == offset_) return false;
    animateTo(target, kWheelGlide, true);
    return true;
  }

  /// Moves the focus to the nearest view that takes it in the arrow's direction, within this viewport: along a
  /// horizontal viewport (a row of cards), every way among a grid's cells (see cellFocus), and along a vertical
  /// viewport from a horizontal one inside it (from one row of cards to the next) or from a grid's first or last
  /// row. False when the focus lies elsewhere, or nothing lies that way.
  bool arrowFocus(const std::string& key) {
    const bool toRight = key == "Right", toLeft = key == "Left", down = key == "Down", up = key == "Up";
    if (!toRight && !toLeft && !down && !up) return false;
    FocusNode* focused = ownStage().focused();
    if (!focused) return false;
    const bool hor = horizontal();
    const bool along = hor ? (toRight || toLeft) : (down || up);
    const Element* segment = nullptr;
    const Element* cell = nullptr;
    bool inCrossViewport = false;
    for (const Element* e = focused->element(); e && e != this; e = e->parent()) {
      if (auto* viewport = dynamic_cast<const ScrollElement*>(e); viewport && viewport->horizontal() != hor)
        inCrossViewport = true;
      if (!cell && isGridCell(*e)) cell = e;
      if (e->parent() == this) segment = e;
    }
    if (!segment) return false;
    if (cell && !inCrossViewport) {
      if (cellFocus(key, *cell)) return true;
      // Past the grids' first or last row, Up and Down go on to what lies that way, as they do from a row of cards.
      if (!along) return false;
    } else if (!(along && (hor || inCrossViewport))) {
      return false;
    }
    const Point from = focused->element()->globalRect().center();
    FocusNode* best = nullptr;
    double bestScore = 0;
    for (FocusNode* node : tabStopsIn(*this)) {
      if (node == focused || !node->element()->hasSize()) continue;
      const Point to = node->element()->globalRect().center();
      const double dx = to.x - from.x, dy = to.y - from.y;
      const double ahead = toRight ? dx : toLeft ? -dx : down ? dy : -dy;
      const double aside = toRight || toLeft ? dy : dx;
      if (ahead < 1) continue;
      // The nearest ahead, with a view beside the way counting twice its distance from it.
      const double score = ahead + 2 * std::abs(aside);
      if (!best || score < bestScore) {
        best = node;
        bestScore = score;
      }
    }
    if (!best) return false;
    best->request(true);
    return true;
  }

  /// Moves the focus from grid cell `from` to a cell of this viewport, whichever grid of it the cell is in, by its
  /// first Tab stop (not to the links or buttons within a card, nor to what lies between the grids): Left and Right
  /// to the next cell of its row, Up and Down to the nearest row that way, at the cell nearest across (the same
  /// column, or the last cell of a shorter row). Only built cells count: those beside the focus always are.
  bool cellFocus(const std::string& key, const Element& from) {
    const bool across = key == "Left" || key == "Right";
    const double sign = key == "Right" || key == "Down" ? 1 : -1;
    const Rect a = from.globalRect();
    FocusNode* best = nullptr;
    double bestAhead = 0, bestAside = 0;
    forEachCell(*this, [&](Element& cell) {
      if (&cell == &from || !cell.hasSize()) return;
      const Rect b = cell.globalRect();
      const double ahead = across ? (b.center().x - a.center().x) * sign : (b.y - a.y) * sign;
      const double aside = across ? std::abs(b.y - a.y) : std::abs(b.center().x - a.center().x);
      if (ahead < kSameRow || (across && aside > kSameRow)) return;
      // The nearest row (or cell of the row) first, then the nearest across.
      const bool nearer = !best || ahead < bestAhead - kSameRow || (ahead <= bestAhead + kSameRow && aside < bestAside);
      if (!nearer) return;
      const auto stops = tabStopsIn(cell);
      if (stops.empty()) return;
      best = stops.front();
      bestAhead = ahead;
      bestAside = aside;
    });
    if (!best) return false;
    best->request(true);
    return true;
  }

  bool handlePointer(const PointerEvent& e, Point local) override {
    if (e.kind == PointerKind::scroll && e.scrollEnd) return fling();
    if (e.kind == PointerKind::scroll) {
      double delta = horizontal() ? (e.scrollX != 0 ? e.scrollX : (e.modifiers.shift ? e.scrollY : 0)) : e.scrollY;
      if (delta == 0) return false;
      const bool moved = controller_ ? controller_->wheel(delta, e.precise) : wheelStep(delta, e.precise);
      if (moved && e.precise) {
        const base::TimePoint now = base::now();
        std::erase_if(samples_, [&](const auto& s) { return now - s.first > kFlingSample; });
        samples_.emplace_back(now, delta);
      } else {
        samples_.clear();
      }
      return moved;
    }
    // A press stops a fling where it is, as a finger on a sliding page would.
    if (e.kind == PointerKind::down && flinging_ && gliding()) {
      flinging_ = false;
      glide_.reset();
    }
    if (e.kind == PointerKind::down && e.button == Button::primary && spec().scrollbar && maxOffset_ > 0) {
      thumb_.horizontal = horizontal();
      thumb_.onThumb = [this](Point p) { return thumbRect(scrollbarStyle()).inflated(2).contains(p); };
      thumb_.moveBy = [this](double d) {
        const double track = extent_ - thumbLength();
        if (track > 0) jumpTo(offset_ + d * maxOffset_ / track, true);
      };
      thumb_.enter(*this);
    }
    if (e.kind != PointerKind::scroll) thumb_.pointer(e, local);
    return false;
  }

 private:
  /// A glide of the offset toward a target, on the frame clock.
  class Glide {
   public:
    explicit Glide(ScrollElement& owner) : owner_(owner), ticker_(owner, [this](base::Duration e) { tick(e); }) {}
    void start(double from, double to, base::Duration d) {
      from_ = from;
      to_ = to;
      duration_ = d;
      ticker_.stop();
      ticker_.start();
    }
    bool running() const { return ticker_.active(); }
    double target() const { return to_; }

   private:
    void tick(base::Duration e) {
      const double t = std::min(1.0, e.count() / static_cast<double>(std::max<long>(1, duration_.count())));
      owner_.setOffset(from_ + (to_ - from_) * curves::easeOutCubic(t));
      if (t >= 1) ticker_.stop();
    }
    ScrollElement& owner_;
    Ticker ticker_;
    double from_ = 0, to_ = 0;
    base::Duration duration_{0};
  };

  /// Places the content at `offset` and tells the stage how far it moved. While it follows input or glides, it is
  /// placed on whole device pixels, so that each frame of the scroll moves its pixels by whole ones.
  void show(double offset) {
    const double scale = ownStage().scale();
    const bool snap = (byInput_ || gliding()) && scale > 0;
    const double at = snap ? std::floor(offset * scale + 1e-6) / scale : offset;
    if (at == shown_) return;
    if (hasSize() && isMounted()) {
      const double by = shown_ - at;
      ownStage().scrolled(*this, *this, horizontal() ? Point{by, 0} : Point{0, by});
      invalidatePaintCache(this);
    }
    shown_ = at;
  }

  ScrollbarStyle scrollbarStyle() const {
    const ScrollbarStyle* st = read<ScrollbarStyle>();
    return st ? *st : ScrollbarStyle{};
  }
  /// The strip along the edge that the thumb runs in.
  Rect scrollbarTrack(const ScrollbarStyle& s) const {
    const double across = s.thickness + s.margin;
    if (horizontal()) return {0, size().height - across, size().width, across};
    return {size().width - across, 0, across, size().height};
  }

  double segmentStartOf(const Element& child) const {
    for (std::size_t i = 0; i < children_.size() && i < starts_.size(); ++i) {
      if (children_[i].get() == &child) return starts_[i];
    }
    return 0;
  }
  /// Content that grew or shrank without a scroll changes the thumb where nothing else may have changed: the
  /// thumb as painted and as it now is are painted again. A viewport of another size is painted whole anyway.
  void repaintMovedThumb(Size laidOut) {
    if (!spec().scrollbar || !hasSize() || !isMounted() || laidOut != size()) return;
    std::optional<Rect> thumb;
    if (maxOffset_ > 0) thumb = thumbRect(scrollbarStyle());
    if (thumb == paintedThumb_) return;
    const Matrix global = globalTransform();
    if (paintedThumb_) ownStage().repaint(global.apply(*paintedThumb_));
    if (thumb) ownStage().repaint(global.apply(*thumb));
  }
  double thumbLength() const {
    if (total_ <= 0) return extent_;
    return std::min(extent_, std::max(kMinThumb, extent_ * extent_ / total_));
  }
  Rect thumbRect(const ScrollbarStyle& s) const {
    const double len = thumbLength();
    const double pos = maxOffset_ > 0 ? (extent_ - len) * std::clamp(shown_ / maxOffset_, 0.0, 1.0) : 0;
    if (horizontal()) return {pos, size().height - s.thickness - s.margin, len, s.thickness};
    return {size().width - s.thickness - s.margin, pos, s.thickness, len};
  }

  std::shared_ptr<ScrollController> controller_;
  std::unique_ptr<Glide> glide_;
  /// Recent precise scroll steps (when, how far), for the speed of a fling.
  std::vector<std::pair<base::TimePoint, double>> samples_;
  bool flinging_ = false;
  ThumbDrag thumb_;
  std::vector<double> starts_;
  double offset_ = 0;
  /// Where the content is placed (see `show`).
  double shown_ = 0;
  /// The last move came from input (see `jumpTo`).
  bool byInput_ = false;
  /// The scroll bar's thumb as last painted.
  std::optional<Rect> paintedThumb_;
  double maxOffset_ = 0;
  double extent_ = 0;
  double total_ = 0;
  /// How much of the start the pinned headers cover.
  double stuck_ = 0;
  double notified_ = -1;
  double notifiedMax_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- ScrollController ----

void ScrollController::update(double offset, double maxOffset, double extent) {
  if (offset == offset_ && maxOffset == maxOffset_ && extent == extent_) return;
  offset_ = offset;
  maxOffset_ = maxOffset;
  extent_ = extent;
  notifyListeners();
}

bool ScrollController::wheel(double delta, bool precise) {
  return element_ ? element_->wheelStep(delta, precise) : false;
}

bool ScrollController::gliding() const { return element_ && element_->gliding(); }

double ScrollController::glideTarget() const { return element_ ? element_->glideTarget() : offset_; }

void ScrollController::jumpTo(double offset) {
  if (element_) {
    element_->jumpTo(offset);
  } else {
    offset_ = std::max(0.0, offset);
  }
}

void ScrollController::animateTo(double offset, base::Duration duration) {
  if (element_)
    element_->animateTo(offset, duration);
  else
    jumpTo(offset);
}

void ScrollController::reveal(double start, double end, bool animate, double margin) {
  start -= margin;
  end += margin;
  double target = offset_;
  if (end - start >= extent_ || start < offset_)
    target = start;
  else if (end > offset_ + extent_)
    target = end - extent_;
  if (target == offset_) return;
  if (animate)
    animateTo(target);
  else
    jumpTo(target);
}

void ScrollController::revealItem(std::size_t segment, std::size_t index, bool animate) {
  if (!element_) return;
  auto* seg = element_->segment(segment);
  if (!seg) return;
  if (auto span = seg->itemSpan(index)) {
    const double base = element_->segmentStart(segment);
    reveal(base + span->first, base + span->second, animate);
  }
}

void ScrollController::revealView(Context& context, bool animate) {
  if (!element_) return;
  const Rect r = context.globalRect();
  const Matrix toViewport = element_->globalTransform().inverted();
  const Rect local = toViewport.apply(r);
  const bool hor = element_->horizontal();
  const double start = (hor ? local.x : local.y) + offset_;
  reveal(start, start + (hor ? local.width : local.height), animate);
}

std::unique_ptr<Element> Scroll::createElement() const { return std::make_unique<ScrollElement>(); }

void revealOnScreen(Element& element, bool animate) {
  if (!element.hasSize()) return;
  revealOnScreen(element, element.globalRect(), animate);
}

void revealOnScreen(Element& element, Rect rect, bool animate) {
  Element* inner = &element;
  for (Element* e = element.parent(); e; inner = e, e = e->parent()) {
    auto* viewport = dynamic_cast<ScrollElement*>(e);
    if (!viewport) continue;
    // The outer viewports bring the view in where the inner ones move it.
    const double moved = viewport->revealRect(rect, *inner, animate);
    rect = viewport->horizontal() ? rect.translated({-moved, 0}) : rect.translated({0, -moved});
  }
}

std::optional<Rect> viewportAround(const Element& element) {
  for (const Element* e = element.parent(); e; e = e->parent()) {
    const auto* viewport = dynamic_cast<const ScrollElement*>(e);
    if (viewport && !viewport->horizontal()) return viewport->globalRect();
  }
  return std::nullopt;
}

Element* scrollAround(const Element& element) {
  for (Element* e = element.parent(); e; e = e->parent()) {
    auto* viewport = dynamic_cast<ScrollElement*>(e);
    if (viewport && !viewport->horizontal()) return viewport;
  }
  return nullptr;
}

Element* segmentAround(const Element& element) {
  for (Element* e = element.parent(); e; e = e->parent())
    if (dynamic_cast<SegmentElement*>(e)) return e;
  return nullptr;
}

std::unique_ptr<Element> GridCell::createElement() const { return std::make_unique<GridCellElement>(); }

View listOf(std::size_t count, double rowExtent, std::function<View(Context&, std::size_t)> builder,
            std::shared_ptr<ScrollController> controller) {
  return Scroll{.segments = {Items{.count = count, .extent = rowExtent, .builder = std::move(builder)}},
                .controller = std::move(controller)};
}

}  // namespace view
