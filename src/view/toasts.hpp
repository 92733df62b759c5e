// Toasts: short notices shown one at a time over the content, each for its time (4 s unless told), in the order
// they came; a handle closes one early, whether shown or still waiting.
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

class ToastHandle {
 public:
  void close();
  /// True until it has been closed (or has shown for its time).
  bool open() const { return open_; }
  bool shown() const { return shown_; }

 private:
  friend class ToastsState;
  std::weak_ptr<ToastsState> owner_;
  View content_;
  base::Duration time_{0};
  bool open_ = true;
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
  std::size_t waiting() const { return queue_.size(); }

 protected:
  void init() override;
  View build(Context& context) override;

 private:
  friend class ToastHandle;
  void close(ToastHandle& handle);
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

}  // namespace view
