// Gesture recognisers: each press of a pointer is one arena in which tap, double tap, long press, secondary press
// and drag recognisers compete; exactly one wins.
#pragma once

#include <functional>

#include "base/clock.hpp"
#include "view/events.hpp"

namespace view {

class Arena;
class Stage;

/// How far a press may move and still count as a tap, and how long a press must be held to count as a long one.
inline constexpr double kTapSlop = 8;
inline constexpr base::Duration kLongPress{500};
inline constexpr base::Duration kDoubleTap{300};

class Recognizer {
 public:
  virtual ~Recognizer();
  /// Every event of the press, in the element's coordinates (and in window coordinates in the event).
  virtual void pointer(const PointerEvent& event, Point local) = 0;
  virtual void won() {}
  virtual void lost() {}
  /// Joins the press that has just begun.
  void enter(Stage& stage);

 protected:
  void claim();
  void resign();

 private:
  friend class Arena;
  Arena* arena_ = nullptr;
};

}  // namespace view
