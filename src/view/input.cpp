/*
 * Builds the elements that turn pointer events into taps, long presses, drags, hover changes and
 * raw callbacks. On a press, the gesture element picks the recognizers its description has
 * handlers for, enters them, then passes them the events up to the release or a cancel; a
 * recognizer acts once it is told that it won. The hover, listener and barrier elements hold no
 * recognizers and answer hit tests, hover changes and events directly. Double taps are paired
 * either in the element itself or, when they have a key, in a slot of the stage.
 */
#include "view/input.hpp"

#include <cmath>

#include "view/gestures.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// A primary press released near where it began.
class TapRecognizer final : public Recognizer {
 public:
  explicit TapRecognizer(std::function<void(Point)> onTap) : onTap_(std::move(onTap)) {}
  void pointer(const PointerEvent& e, Point) override {
    switch (e.kind) {
      case PointerKind::down:
        start_ = e.position;
        up_ = false;
        won_ = false;
        break;
      case PointerKind::move:
        if (distance(e.position, start_) > kTapSlop) resign();
        break;
      case PointerKind::up:
        // Release and win come in either order and the second of them fires: a press won early
        // still waits for the release, and a release still waits for the win.
        up_ = true;
        if (won_) fire();
        break;
      default:
        resign();
        break;
    }
  }
  void won() override {
    won_ = true;
    if (up_) fire();
  }
  void lost() override { won_ = false; }

 private:
  // Both flags are cleared before the callback, so that one press fires once. The callback gets
  // the point where the press began, not where it was released.
  void fire() {
    won_ = false;
    up_ = false;
    if (onTap_) onTap_(start_);
  }
  std::function<void(Point)> onTap_;
  Point start_;
  bool up_ = false;
  bool won_ = false;
};

/// A press held still for the long-press time.
class LongPressRecognizer final : public Recognizer {
 public:
  explicit LongPressRecognizer(std::function<void(Point)> fire) : fire_(std::move(fire)) {}
  void pointer(const PointerEvent& e, Point) override {
    switch (e.kind) {
      case PointerKind::down:
        start_ = e.position;
        timer_ = base::after(kLongPress, [this] { claim(); });
        break;
      case PointerKind::move:
        // The distance is measured from where the press began, not from the last move, so a slow
        // drift adds up and ends the wait too.
        if (distance(e.position, start_) > kTapSlop) stop();
        break;
      default:
        stop();
        break;
    }
  }
  void won() override {
    timer_ = {};
    if (fire_) fire_(start_);
  }
  void lost() override { timer_ = {}; }

 private:
  void stop() {
    timer_ = {};
    resign();
  }
  std::function<void(Point)> fire_;
  Point start_;
  base::Timer timer_;
};

/// A press that moves past the slop.
class DragRecognizer final : public Recognizer {
 public:
  DragRecognizer(std::function<void(Point)> start, std::function<void(Point, Point)> update, Action end)
      : start_(std::move(start)), update_(std::move(update)), end_(std::move(end)) {}
  void pointer(const PointerEvent& e, Point) override {
    switch (e.kind) {
      case PointerKind::down:
        origin_ = last_ = e.position;
        dragging_ = false;
        break;
      case PointerKind::move:
        if (!dragging_ && distance(e.position, origin_) > kTapSlop) {
          claim();
        }
        // Tested again rather than in an else: when the claim is won at once, won() has already
        // set dragging_ and this same move is reported. With a slop below 20, a press at x 10 that
        // moves to x 30 starts at 10 and updates by 20; a move to 35 then updates by 5. When the
        // win comes later, the next move carries the whole distance.
        if (dragging_) {
          const Point delta = e.position - last_;
          last_ = e.position;
          if (update_) update_(delta, e.position);
        }
        break;
      case PointerKind::up:
      case PointerKind::cancel:
        // A cancel ends a running drag through the same end_ as a release, so the handler cannot
        // tell them apart. A press that never became a drag calls neither start_ nor end_.
        if (dragging_) {
          dragging_ = false;
          if (end_) end_();
        } else {
          resign();
        }
        break;
      default:
        break;
    }
  }
  void won() override {
    dragging_ = true;
    // The distance moved to win the press counts as the drag's first movement.
    last_ = origin_;
    if (start_) start_(origin_);
  }
  void lost() override { dragging_ = false; }

 private:
  std::function<void(Point)> start_;
  std::function<void(Point, Point)> update_;
  Action end_;
  Point origin_, last_;
  bool dragging_ = false;
};

class GestureElement final : public SingleChildElement {
 public:
  // The recognizers live as long as the element, and their callbacks look the handler up as they
  // fire: after a rebuild in mid-press, the new description's handlers are the ones called.
  GestureElement()
      : tap_([this](Point) { tapped(); }),
        secondary_([this](Point p) {
          if (auto& f = spec().onSecondaryTap) f(p);
        }),
        longPress_([this](Point p) {
          if (auto& f = spec().onLongPress) f(p);
        }),
        drag_(
            [this](Point p) {
              if (auto& f = spec().onDragStart) f(p);
            },
            [this](Point d, Point p) {
              if (auto& f = spec().onDragUpdate) f(d, p);
            },
            [this] {
              if (auto& f = spec().onDragEnd) f();
            }) {}

  const Gestures& spec() const { return description<Gestures>(); }

 protected:
  void rebuild() override { updateChild(child_, spec().child); }
  bool paintsItself() const override { return false; }
  bool hitsSelf() const override { return true; }
  // A cursor alone does not count here: it needs hover, not pointer events.
  bool listensToPointer() const override {
    const Gestures& g = spec();
    return g.onTap || g.onDoubleTap || g.onLongPress || g.onSecondaryTap || g.onDragStart || g.onDragUpdate ||
           g.onDragEnd || g.onPress;
  }
  bool wantsHover() const override { return spec().cursor.has_value(); }
  std::optional<Cursor> cursor() const override { return spec().cursor; }

  bool handlePointer(const PointerEvent& e, Point local) override {
    const Gestures& g = spec();
    if (e.kind == PointerKind::scroll) return false;
    if (e.kind == PointerKind::down) {
      active_.clear();
      if (e.button == Button::primary) {
        // Runs at once, before the recognizers have entered, so it is also called for presses that
        // end as no gesture.
        if (g.onPress) g.onPress(e.position);
        if (g.onDragStart || g.onDragUpdate || g.onDragEnd) active_.push_back(&drag_);
        if (g.onLongPress) active_.push_back(&longPress_);
        if (g.onTap || g.onDoubleTap) active_.push_back(&tap_);
      } else if (e.button == Button::secondary && g.onSecondaryTap) {
        active_.push_back(&secondary_);
      }
      // All enter before the first one sees the press, so that none can claim or resign while
      // others are still to join.
      for (auto* r : active_) r->enter(*this);
    }
    // Goes over a copy, since a handler called from here may lead to a change of active_, which
    // would invalidate the loop.
    for (auto* r : std::vector<Recognizer*>(active_)) r->pointer(e, local);
    // This ends only the delivery of events: a tap that has seen its release can still win
    // afterwards and fire.
    if (e.kind == PointerKind::up || e.kind == PointerKind::cancel) active_.clear();
    return false;
  }

  void unmount() override {
    // A single tap still waiting for its partner must not fire once the element has left the tree.
    pendingTap_.cancel();
    SingleChildElement::unmount();
  }

 private:
  // Without onDoubleTap, a tap acts at once. With a key, the first tap runs onTap at once and the
  // second runs onDoubleTap. Without a key, onTap waits until no second tap can come: with a limit
  // of 400 ms, taps at 0 and 250 run only onDoubleTap, at 250, while taps at 0 and 500 run onTap
  // at 400 and at 900.
  void tapped() {
    const Gestures& g = spec();
    if (!g.onDoubleTap) {
      if (g.onTap) g.onTap();
      return;
    }
    const auto now = base::now();
    const auto within = ownStage().host().doubleClickTime();
    if (!g.doubleTapKey.empty()) {
      // The pair is kept on the stage, so it still forms when the first tap's action replaces this
      // element by another with the same key.
      const bool second = ownStage().slot<TapPairs>().tap(g.doubleTapKey, now, within);
      // The action is copied, so it stays whole if calling it replaces the description it came
      // from.
      if (auto act = second ? g.onDoubleTap : g.onTap) act();
      return;
    }
    if (tapPending_ && now - lastTap_ <= within) {
      tapPending_ = false;
      pendingTap_.cancel();
      g.onDoubleTap();
      return;
    }
    lastTap_ = now;
    tapPending_ = true;
    // Takes the onTap that is current when the time is up, not the one from the tap itself.
    pendingTap_ = base::after(within, [this] {
      tapPending_ = false;
      if (auto& f = spec().onTap; f && placed()) f();
    });
  }

  TapRecognizer tap_;
  TapRecognizer secondary_;
  LongPressRecognizer longPress_;
  DragRecognizer drag_;
  // Points at the recognizers above, in the order they enter; it owns none of them.
  std::vector<Recognizer*> active_;
  base::Timer pendingTap_;
  // True from a first tap until its partner arrives or the time runs out; lastTap_ counts only
  // while this is set.
  bool tapPending_ = false;
  base::TimePoint lastTap_{};
};

class HoverElement final : public SingleChildElement {
 protected:
  void rebuild() override {
    const auto& fn = description<Hover>().builder;
    detachDependencies();
    // The element itself is the builder's context. With no builder, the child becomes an empty
    // view.
    updateChild(child_, fn ? fn(*this, hovered_) : View());
  }
  bool paintsItself() const override { return false; }
  bool hitsSelf() const override { return true; }
  bool wantsHover() const override { return true; }
  void hoverChanged(bool inside) override {
    // Only a real change rebuilds the child.
    if (inside == hovered_) return;
    hovered_ = inside;
    markNeedsBuild();
  }
  std::optional<Cursor> cursor() const override { return description<Hover>().cursor; }

 private:
  bool hovered_ = false;
};

class MouseRegionElement final : public SingleChildElement {
 protected:
  const MouseRegion& spec() const { return description<MouseRegion>(); }
  void rebuild() override { updateChild(child_, spec().child); }
  void didUpdate(const View& previous) override {
    // A new cursor shows under a pointer that stays still, as soon as the frame is done.
    const auto* old = previous.as<MouseRegion>();
    if (old && old->cursor != spec().cursor) ownStage().pointerMayHaveMoved();
  }
  bool paintsItself() const override { return false; }
  bool wantsHover() const override { return true; }
  // Enter and exit arrive through hoverChanged, so only onHover needs the events themselves.
  bool listensToPointer() const override { return static_cast<bool>(spec().onHover); }
  void hoverChanged(bool inside) override {
    if (inside && spec().onEnter) spec().onEnter();
    if (!inside && spec().onExit) spec().onExit();
  }
  bool handlePointer(const PointerEvent& e, Point local) override {
    if (e.kind == PointerKind::move && spec().onHover) spec().onHover(local);
    return false;
  }
  std::optional<Cursor> cursor() const override { return spec().cursor; }
};

class PointerListenerElement final : public SingleChildElement {
 protected:
  const PointerListener& spec() const { return description<PointerListener>(); }
  void rebuild() override { updateChild(child_, spec().child); }
  bool paintsItself() const override { return false; }
  bool listensToPointer() const override { return true; }
  bool handlePointer(const PointerEvent& e, Point local) override {
    // Scrolls go to onScroll alone, and its answer is handed back; without a handler the answer is
    // false. Other events go to onEvent, and the answer is false whatever it does.
    if (e.kind == PointerKind::scroll) return spec().onScroll && spec().onScroll(e, local);
    if (spec().onEvent) spec().onEvent(e, local);
    return false;
  }
};

class BarrierElement final : public SingleChildElement {
 protected:
  const Barrier& spec() const { return description<Barrier>(); }
  void rebuild() override { updateChild(child_, spec().child); }
  void didUpdate(const View& previous) override {
    // A barrier that starts or stops taking the pointer changes what hovers beneath it.
    const auto* old = previous.as<Barrier>();
    if (old && (old->ignore != spec().ignore || old->absorb != spec().absorb ||
                static_cast<bool>(old->onPress || old->onPressWith) != listensToPointer()))
      ownStage().pointerMayHaveMoved();
  }
  bool paintsItself() const override { return false; }
  // The order of the tests decides: ignore wins over everything and hides the child as well; a
  // press handler comes before absorb. In both of those last cases only the barrier is added,
  // within its bounds, and the child is not tested.
  bool hitTest(HitTest& result, Point local) override {
    if (spec().ignore) return false;
    if (spec().onPress || spec().onPressWith) {
      if (!Rect::of({}, size()).contains(local)) return false;
      result.add(this, local);
      // Passing on: report no hit, so that the views below are tested too and get the same press.
      return !passes(result.button());
    }
    if (spec().absorb) {
      if (!Rect::of({}, size()).contains(local)) return false;
      result.add(this, local);
      return true;
    }
    return SingleChildElement::hitTest(result, local);
  }
  bool listensToPointer() const override { return spec().onPress || spec().onPressWith; }
  // When passOnly is set, passOn has no say: with passOnly secondary and passOn true, a primary
  // press stops here and a secondary one goes on.
  bool passes(Button button) const { return spec().passOnly ? button == *spec().passOnly : spec().passOn; }
  bool handlePointer(const PointerEvent& e, Point) override {
    if (e.kind != PointerKind::down) return false;
    if (spec().onPressWith) {
      // Called through a copy, since the handler may replace the description that holds it. When
      // both handlers are set, only this one runs.
      auto press = spec().onPressWith;
      press(e.button);
    } else if (spec().onPress) {
      auto press = spec().onPress;
      press();
    }
    return false;
  }
};

}  // namespace

// True when this tap completes a pair: same key as the tap just before, and less than `within`
// after it. A pair uses up its time, so a third tap starts afresh: with 400 ms, taps on one key at
// 0, 300 and 500 give false, true, false. A tap on another key in between breaks the pair.
bool TapPairs::tap(const std::string& key, base::TimePoint at, base::Duration within) {
  const bool paired = key == key_ && at_ && at - *at_ < within;
  key_ = key;
  if (paired) {
    at_.reset();
  } else {
    at_ = at;
  }
  return paired;
}

std::unique_ptr<Element> Gestures::createElement() const { return std::make_unique<GestureElement>(); }
View Tap::build(Context&) const {
  // Without onTap, the gestures have no handler and no cursor, so the element asks for neither
  // events nor hover.
  return Gestures{.onTap = onTap, .cursor = onTap ? std::optional(Cursor::click) : std::nullopt, .child = child};
}
std::unique_ptr<Element> Hover::createElement() const { return std::make_unique<HoverElement>(); }
std::unique_ptr<Element> MouseRegion::createElement() const { return std::make_unique<MouseRegionElement>(); }
std::unique_ptr<Element> PointerListener::createElement() const { return std::make_unique<PointerListenerElement>(); }
std::unique_ptr<Element> Barrier::createElement() const { return std::make_unique<BarrierElement>(); }

}  // namespace view
