// Gesture recognisers: each press of a pointer is one arena in which tap, double tap, long press, secondary press
// and drag recognisers compete; exactly one wins. Beside them, the memory that pairs two taps on one item.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "view/events.hpp"

namespace view {

class Arena;
class Element;

/// How far a press may move and still count as a tap, and how long a press must be held to count as a long one.
inline constexpr double kTapSlop = 8;
inline constexpr base::Duration kLongPress{500};
/// Two taps closer than this make a double tap where the desktop does not say (its own default).
inline constexpr base::Duration kDoubleTap{400};

/// The last tap on an item, so that a second one on the same item soon after makes a double tap. It names items, not
/// views: a row rebuilt between the two taps (its list changed) still pairs them. One for each window.
class TapPairs {
 public:
  /// A tap on `key` at `at`; true when it completes a double tap, that is when the last tap was on the same key
  /// less than `within` ago. A third quick tap starts a new pair.
  bool tap(const std::string& key, base::TimePoint at, base::Duration within);

 private:
  std::string key_;
  std::optional<base::TimePoint> at_;
};

class Recognizer {
 public:
  virtual ~Recognizer();
  /// Every event of the press, in the element's coordinates (and in window coordinates in the event).
  virtual void pointer(const PointerEvent& event, Point local) = 0;
  virtual void won() {}
  virtual void lost() {}
  /// Joins the press that has just begun, for `owner`, the element it recognises for.
  void enter(Element& owner);

 protected:
  void claim();
  void resign();

 private:
  friend class Arena;
  friend class Stage;
  Arena* arena_ = nullptr;
  const Element* owner_ = nullptr;
};

}  // namespace view
