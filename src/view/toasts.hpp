// Toasts: short notices shown one at a time over the content, each for its time (4 s unless told), in the order
// they came; a handle closes one early (with its fade, or at once), whether shown or still waiting.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "base/clock.hpp"
#include "view/animation.hpp"
#include "view/core.hpp"

namespace view {

inline constexpr base::Duration kToastTime{4000};
inline constexpr base::Duration kToastFade{150};

class ToastsState;

/// One toast, from the moment it is asked for until it has gone.
class ToastHandle {
 public:
  enum class Phase { waiting, showing, leaving, gone };

  /// Closes the toast: a shown one leaves with its fade, a waiting one is dropped.
  void close();
  /// Removes the toast at once, without its fade, so that the next one shows straight away.
  void dismiss();
  /// Runs `action` and then closes the toast, only the first time and only while it shows: once the toast is
  /// leaving (a second click during its fade, a key or a screen reader's press before the next frame) or gone,
  /// nothing runs and the answer is false.
  bool activate(const std::function<void()>& action);

  Phase phase() const { return phase_; }
  /// True until it has been closed (or has shown for its time).
  bool open() const { return phase_ == Phase::waiting || phase_ == Phase::showing; }
  /// True once it has been on screen.
  bool shown() const { return shown_; }
  /// True while it fades out; its content then takes no pointer, key or focus.
  bool leaving() const { return phase_ == Phase::leaving; }

 private:
  friend class ToastsState;
  std::weak_ptr<ToastsState> owner_;
  View content_;
  base::Duration time_{0};
  Phase phase_ = Phase::waiting;
  bool shown_ = false;
};

/// Holds `child` with the toast layer over it. `frame` draws and places a toast (given its content and how far it
/// has faded in, 0 to 1); by default it is centred at the top.
struct Toasts {
  View child;
  std::function<View(Context&, View content, double shown)> frame;
  std::shared_ptr<StateBase> createState() const;
};

class ToastsState final : public State<Toasts> {
 public:
  std::shared_ptr<ToastHandle> show(View content, base::Duration time = kToastTime);
  /// The toast on screen (also while it leaves), or null.
  std::shared_ptr<ToastHandle> current() const { return current_; }
  std::size_t waiting() const { return queue_.size(); }

 protected:
  void init() override;
  View build(Context& context) override;

 private:
  friend class ToastHandle;
  void close(ToastHandle& handle);
  void dismiss(ToastHandle& handle);
  void leave();
  void next();
  std::deque<std::shared_ptr<ToastHandle>> queue_;
  std::shared_ptr<ToastHandle> current_;
  std::shared_ptr<Animation> fade_;
  base::Subscription fadeListen_;
  base::Subscription fadeStatus_;
  base::Timer timer_;
  std::uint64_t shownCount_ = 0;
};

/// The nearest toast layer above `context`; throws std::logic_error when there is none.
ToastsState& toastsOf(Context& context);

/// The toast whose content `context` lies in (null elsewhere): the content reaches its own handle this way, to
/// close it or to run its action once.
std::shared_ptr<ToastHandle> toastOf(Context& context);

}  // namespace view
