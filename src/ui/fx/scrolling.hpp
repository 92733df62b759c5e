// Small scrolling pieces the screens share: the mirror of a navigator's routes, a wheel that glides, the soft shade
// under whatever a list scrolls beneath, and a wider hit area for thin bars.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "view/canvas.hpp"
#include "view/core.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"

namespace view {
class Stage;
}

namespace fx {

using view::Color;

/// Mirrors the routes of one navigator (given as its observer), bottom first, and reports each change after the
/// frame in which it happened: three changes in one frame give three calls after it. UI thread.
class RouteStack final : public view::NavigatorObserver {
 public:
  /// `onPush` runs at once on each push, before the change is reported (to clear a forward history).
  RouteStack(view::Stage& stage, view::Action onChange, view::Action onPush = {});

  const std::vector<view::RouteRef>& routes() const { return routes_; }
  std::optional<view::RouteRef> top() const;

  void didPush(const view::RouteRef& route) override;
  void didPop(const view::RouteRef& route) override;
  void didRemove(const view::RouteRef& route) override;
  /// The new route goes on top, not at the old one's place; `onPush` is not run.
  void didReplace(const std::optional<view::RouteRef>& old, const view::RouteRef& route) override;

 private:
  void drop(const view::RouteRef& route);
  void report();

  view::Stage& stage_;
  view::Action onChange_;
  view::Action onPush_;
  std::vector<view::RouteRef> routes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// A scroll controller whose wheel steps glide over 180 ms and add up on the target while a glide runs. Small steps
/// (under 20 px, from fine-grained wheels) with no glide running move at once, as touchpad scrolling does; a step
/// that would move less than half a pixel jumps. Every other use of the controller behaves as usual.
class SmoothWheelController : public view::ScrollController {
 public:
  static constexpr base::Duration kGlide{180};
  static constexpr double kSmallStep = 20;

  /// Whether a glide runs; a change told after its last frame already reads false.
  using view::ScrollController::gliding;

 protected:
  bool wheel(double delta, bool precise) override;
};

/// Makes one SmoothWheelController for its lifetime and hands it to the builder with the context.
struct SmoothWheel {
  std::function<view::View(view::Context&, const std::shared_ptr<SmoothWheelController>&)> builder;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The shade's height and how far content scrolls before it shows fully.
inline constexpr double kShadeHeight = 14;
inline constexpr double kShadeRamp = 24;

/// The soft shade of `strength` (0 to 1) in `rect`: the colour at 36% × strength opacity at the top (its own alpha
/// replaced), fading to nothing.
void paintShade(view::Canvas& canvas, const view::Rect& rect, double strength, Color color);

/// Shades the top edge of the vertical list inside `child` once it has scrolled from its start (the shade fades in
/// over the first 24 px), so that content seems to slide under whatever stands above the list. Only the nearest
/// vertical list counts: lists inside it and horizontal ones change nothing.
struct ScrollShadow {
  view::View child;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The same shade under a pinned header once content scrolls beneath it. `header` must be the first segment of the
/// viewport `controller` moves; the shade is painted just below the header and follows the scroll without a build.
view::Header withPinnedShadow(view::Header header, std::shared_ptr<const view::ScrollController> controller);

/// Widens the area in which `child` receives pointer hits by `reach`, without changing layout or painting. A press
/// in the margin is hit-tested at the nearest point of the child's box (a thin bar's nearest edge) and reaches the
/// views there; they receive its true position, which a bar clamps to its ends as it does for a drag.
struct HitReach {
  view::Insets reach;
  view::View child;
  std::unique_ptr<view::Element> createElement() const;
};

}  // namespace fx
