// Navigators: stacks of routes (pages, dialogs) with results, route animations that the views of a route can read,
// modal barriers, and dialogs opened on the window's root navigator.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/completer.hpp"
#include "base/task.hpp"
#include "view/animation.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace view {

/// The default lengths of route animations.
inline constexpr base::Duration kPageTransition{300};
inline constexpr base::Duration kDialogTransition{150};

/// What the views of a route can read of it (routeOf): its animations and whether it is on top.
struct RouteInfo {
  /// 0 to 1 as the route comes in (and back as it leaves).
  std::shared_ptr<Animation> primary;
  /// 0 to 1 as a route above covers it; null while nothing is above.
  std::shared_ptr<Animation> secondary;
  bool current = true;
  std::uint64_t id = 0;
  friend bool operator==(const RouteInfo&, const RouteInfo&) = default;
};

/// Draws a route in its transition: given the route's animations and its page, returns the animated page.
using TransitionBuilder = std::function<View(Context&, const RouteInfo&, View page)>;

struct Route {
  std::function<View(Context&)> builder;
  base::Duration duration = kPageTransition;
  /// Its own transition; the navigator's when empty.
  TransitionBuilder transition;
  /// An opaque route hides the routes below it once it has come in (they rest off stage).
  bool opaque = true;
  /// A modal barrier under the route: its colour, and whether a tap on it (or Escape) closes the route.
  std::optional<Color> barrier;
  bool dismissible = true;
  /// A name for tests and logs.
  std::string name;
};

/// A route that shows `builder` as a dialog: a fade over a barrier, closed by a tap outside or by Escape.
Route dialogRoute(std::function<View(Context&)> builder, bool dismissible = true, Color barrier = 0x80000000);

/// One route of a navigator as its observers see it.
struct RouteRef {
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const RouteRef&, const RouteRef&) = default;
};

/// Told of each change to a navigator's routes, as it happens (the first route counts as pushed; a pop is told
/// when it begins).
class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  virtual void didPush(const RouteRef& route) {}
  virtual void didPop(const RouteRef& route) {}
  virtual void didRemove(const RouteRef& route) {}
  virtual void didReplace(const std::optional<RouteRef>& old, const RouteRef& route) {}
};

struct Navigator {
  Route initial;
  TransitionBuilder transition;
  /// The window's root navigator, on which dialogs open.
  bool root = false;
  std::shared_ptr<NavigatorObserver> observer;
  std::shared_ptr<StateBase> createState() const;
};

class NavigatorState final : public State<Navigator> {
 public:
  /// Pushes a route; the task gives what it was popped with (empty when popped without a result).
  base::Task<std::any> push(Route route);
  template <class R>
  base::Task<std::optional<R>> pushFor(Route route);
  /// Pops the top route with a result; false when only the first route is left.
  bool pop(std::any result = {});
  bool canPop() const;
  std::size_t depth() const { return entries_.size(); }
  /// The name of the route on top.
  std::string topName() const;

 protected:
  void init() override;
  void dispose() override;
  View build(Context& context) override;

 private:
  struct Entry {
    Route route;
    std::uint64_t id = 0;
    std::shared_ptr<Animation> primary;
    base::Subscription status;
    std::optional<base::Completer<std::any>> done;
    std::any result;
    bool leaving = false;
    View page;
    Handle<> scope;
    FocusNode* previousFocus = nullptr;
    bool previousByKeyboard = false;
  };
  void restoreFocus(FocusNode* node, bool byKeyboard);
  void add(Route route, bool animate, std::optional<base::Completer<std::any>> done);
  void finished(std::uint64_t id);
  std::vector<std::unique_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 0;
};

/// The nearest navigator above `context` (the root one when `root`); throws std::logic_error when there is none.
NavigatorState& navigatorOf(Context& context, bool root = false);
/// The route `context` is in, or null.
const RouteInfo* routeOf(Context& context);

/// Opens a dialog on the root navigator; the task gives what it was closed with (none when dismissed).
template <class R>
base::Task<std::optional<R>> showDialog(Context& context, std::function<View(Context&)> builder,
                                        bool dismissible = true);

// ---- implementation ----

namespace detail {
template <class R>
base::Task<std::optional<R>> resultAs(base::Task<std::any> task) {
  std::any value = co_await std::move(task);
  if (!value.has_value()) co_return std::nullopt;
  if (const R* r = std::any_cast<R>(&value)) co_return *r;
  co_return std::nullopt;
}
}  // namespace detail

template <class R>
base::Task<std::optional<R>> NavigatorState::pushFor(Route route) {
  return detail::resultAs<R>(push(std::move(route)));
}

template <class R>
base::Task<std::optional<R>> showDialog(Context& context, std::function<View(Context&)> builder, bool dismissible) {
  return navigatorOf(context, true).pushFor<R>(dialogRoute(std::move(builder), dismissible));
}

}  // namespace view
