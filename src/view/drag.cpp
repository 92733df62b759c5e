/*
 * Carries a value from a dragged view to a view that accepts it, and handles drags that come from
 * outside the window. A press on a DragSourceElement feeds its recognizer; once that wins, `begin`
 * fills the stage's Session, `moveTo` looks for an accepting DropTargetElement under the pointer,
 * and `finish` hands the value over. Outside drags keep the element they are over in OutsideDrag:
 * `dragFromOutside` updates it and `handleDrop` delivers files or text. Both slots belong to the
 * stage and hold plain element pointers, so a target must clear its own when it unmounts.
 */
#include "view/drag.hpp"

#include <cmath>

#include "view/gestures.hpp"
#include "view/input.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

class DropTargetElement final : public SingleChildElement {
 public:
  const DropTarget& spec() const { return description<DropTarget>(); }
  // A target without an `accepts` predicate takes nothing.
  bool accepts(const std::any& v) const { return spec().accepts && spec().accepts(v); }
  void setOver(bool over) {
    if (over == over_) return;
    over_ = over;
    markNeedsBuild();
  }
  Point localOf(Point global) const {
    const Matrix m = globalTransform();
    // A transform that cannot be inverted, such as a scale to zero, gives no local point; the
    // window point is then returned unchanged.
    return m.invertible() ? m.inverted().apply(global) : global;
  }

 protected:
  void rebuild() override {
    // The builder gets this element as its Context, so what the previous build listened to is
    // dropped first; a value no longer read could otherwise still cause rebuilds.
    detachDependencies();
    updateChild(child_, spec().builder ? spec().builder(*this, over_) : View());
  }
  bool paintsItself() const override { return false; }
  bool hitsSelf() const override { return true; }
  void unmount() override;

 private:
  bool over_ = false;
};

/// The drag under way: one per window at a time.
struct Session {
  Stage* stage = nullptr;
  std::any value;
  Point position;
  DropTargetElement* over = nullptr;
  std::shared_ptr<OverlayEntry> feedback;
};

// Clears the session's pointer first, since a later `moveTo` or `finish` would otherwise call into
// an element that is gone.
void DropTargetElement::unmount() {
  auto& s = ownStage().slot<Session>();
  if (s.over == this) s.over = nullptr;
  SingleChildElement::unmount();
}

// A target that refuses the value is passed over, so one further along the hit list can still take
// it. Null when none does.
DropTargetElement* targetAt(Stage& stage, Point p, const std::any& value) {
  for (auto& entry : stage.hitTest(p)) {
    if (auto* t = dynamic_cast<DropTargetElement*>(entry.element); t && t->accepts(value)) return t;
  }
  return nullptr;
}

class DragRecognizerImpl final : public Recognizer {
 public:
  std::function<void(Point)> start, move;
  std::function<void()> end;
  void pointer(const PointerEvent& e, Point) override {
    if (e.kind == PointerKind::down) {
      origin_ = e.position;
      dragging_ = false;
    } else if (e.kind == PointerKind::move) {
      // The distance is a straight line from the press: 3 across and 4 down count as 5. When
      // `claim` leads to `won` at once, the same event goes on to `move` below.
      if (!dragging_ && std::hypot(e.position.x - origin_.x, e.position.y - origin_.y) > kTapSlop) claim();
      if (dragging_) move(e.position);
    } else if (e.kind == PointerKind::up || e.kind == PointerKind::cancel) {
      if (dragging_) {
        dragging_ = false;
        end();
      } else {
        resign();
      }
    }
  }
  // Starts at the press point, not where the pointer is by now, so that the spot grabbed is the
  // one first pressed.
  void won() override {
    dragging_ = true;
    start(origin_);
  }

 private:
  Point origin_;
  bool dragging_ = false;
};

class DragSourceElement final : public SingleChildElement {
 public:
  DragSourceElement() {
    recognizer_.start = [this](Point p) { begin(p); };
    recognizer_.move = [this](Point p) { moveTo(p); };
    recognizer_.end = [this] { finish(); };
  }

 protected:
  const DragSource& spec() const { return description<DragSource>(); }
  void rebuild() override { updateChild(child_, spec().child); }
  bool paintsItself() const override { return false; }
  bool hitsSelf() const override { return true; }
  bool listensToPointer() const override { return true; }
  bool handlePointer(const PointerEvent& e, Point local) override {
    if (e.kind == PointerKind::down && e.button == Button::primary) recognizer_.enter(*this);
    if (e.kind != PointerKind::scroll) recognizer_.pointer(e, local);
    return false;
  }
  void unmount() override {
    // The session outlives this element in the stage's slot, so a drag begun here must be cleared
    // before it goes.
    if (active_) cancel();
    SingleChildElement::unmount();
  }

 private:
  void begin(Point p) {
    Session& s = ownStage().slot<Session>();
    s = Session{};
    s.stage = &ownStage();
    s.value = spec().value;
    s.position = p;
    active_ = true;
    // The grab offset keeps the picture from jumping to the pointer: a press at (110, 60) on a
    // source at (100, 50) gives (10, 10), so with the pointer at (200, 80) the picture is placed
    // at (190, 70).
    grabbed_ = p - globalRect().origin();
    View picture = spec().feedback ? spec().feedback : View(Opacity{.opacity = 0.7, .child = spec().child});
    const Point grab = grabbed_;
    try {
      Stage* stage = &ownStage();
      // The builder captures copies and reads the position from the stage's slot each time, so it
      // needs neither this element nor the reference `s`.
      s.feedback = overlayOf(*this, true).insert([picture, grab, stage](Context&) {
        return View(Follower{.target = [stage] { return Rect::of(stage->slot<Session>().position, {}); },
                             .place = [grab](Size, Size, Rect r) { return r.origin() - grab; },
                             .child = Barrier{.ignore = true, .child = picture}});
      });
    } catch (const std::logic_error&) {
      // Without an overlay the drag still works; it just shows no picture.
    }
    if (spec().onStart) spec().onStart();
    // Finds the target under the press point at once, after `onStart`, so the source hears of the
    // drag before any target does.
    moveTo(p);
  }
  void moveTo(Point p) {
    Session& s = ownStage().slot<Session>();
    // Stored before the feedback is rebuilt below, because the picture's place is read from the
    // session.
    s.position = p;
    DropTargetElement* t = targetAt(ownStage(), p, s.value);
    // Only a change of target is announced, the old one first, so that two are not marked as over
    // together; `onMove` runs on every move.
    if (t != s.over) {
      if (s.over) s.over->setOver(false);
      s.over = t;
      if (t) t->setOver(true);
    }
    if (t && t->spec().onMove) t->spec().onMove(s.value, t->localOf(p));
    if (s.feedback) s.feedback->rebuild();
  }
  void finish() {
    // The session is taken out and the slot emptied before any callback runs, so `onDrop` and
    // `onEnd` find no drag under way and an unmount they cause does not cancel it again.
    Session s = std::move(ownStage().slot<Session>());
    ownStage().slot<Session>() = Session{};
    active_ = false;
    bool dropped = false;
    // A target withdrawn meanwhile takes nothing (what built it may be gone).
    if (s.over && s.over->placed()) {
      s.over->setOver(false);
      if (s.over->spec().onDrop) {
        s.over->spec().onDrop(s.value, s.over->localOf(s.position));
        // Stays false for an accepting target without `onDrop`, and `onEnd` then reports that
        // nothing was dropped.
        dropped = true;
      }
    }
    s.feedback.reset();
    if (spec().onEnd) spec().onEnd(dropped);
  }
  // Ends the drag without a drop: the target loses its highlight, but neither `onDrop` nor `onEnd`
  // is called.
  void cancel() {
    Session& s = ownStage().slot<Session>();
    if (s.over) s.over->setOver(false);
    ownStage().slot<Session>() = Session{};
    active_ = false;
  }

  DragRecognizerImpl recognizer_;
  bool active_ = false;
  Point grabbed_;
};

class DesktopDropElement;

/// The DesktopDrop a drag from outside the window is over.
struct OutsideDrag {
  DesktopDropElement* over = nullptr;
};

class DesktopDropElement final : public SingleChildElement {
 public:
  const DesktopDrop& spec() const { return description<DesktopDrop>(); }
  void setOver(bool over) {
    if (spec().onOver && placed()) spec().onOver(over);
  }

 protected:
  void unmount() override {
    auto& drag = ownStage().slot<OutsideDrag>();
    if (drag.over == this) drag.over = nullptr;
    SingleChildElement::unmount();
  }
  void rebuild() override { updateChild(child_, spec().child); }
  bool paintsItself() const override { return false; }
  bool hitsSelf() const override { return true; }
  bool handleDrop(const DropEvent& e, Point local) override {
    // The drop also ends the hover, so `onOver(false)` comes before the files or text are
    // delivered.
    if (auto& drag = ownStage().slot<OutsideDrag>(); drag.over == this) {
      drag.over = nullptr;
      setOver(false);
    }
    // Files win over text: when a drop carries both, the answer of `onFiles` is final and the text
    // is not tried.
    if (!e.uris.empty()) return spec().onFiles && spec().onFiles(e.uris, local);
    if (!e.text.empty()) return spec().onText && spec().onText(e.text, local);
    return false;
  }
};

}  // namespace

// No point means the drag is over nothing here, so the element it was over is told that it left.
void dragFromOutside(Stage& stage, std::optional<Point> at) {
  DesktopDropElement* now = nullptr;
  if (at)
    for (auto& entry : stage.hitTest(*at)) {
      now = dynamic_cast<DesktopDropElement*>(entry.element);
      if (now) break;
    }
  auto& drag = stage.slot<OutsideDrag>();
  if (now == drag.over) return;
  // The slot already names the new element when the callbacks run, and the old one hears first.
  auto* before = std::exchange(drag.over, now);
  if (before) before->setOver(false);
  if (now) now->setOver(true);
}

// Nothing is passed on: the elements read their description through `spec()`, which follows later
// updates.
std::unique_ptr<Element> DesktopDrop::createElement() const { return std::make_unique<DesktopDropElement>(); }
std::unique_ptr<Element> DragSource::createElement() const { return std::make_unique<DragSourceElement>(); }
std::unique_ptr<Element> DropTarget::createElement() const { return std::make_unique<DropTargetElement>(); }

}  // namespace view
