// The motion of a thin seek or volume bar: it thickens and grows a thumb under the pointer, and stretches like
// rubber when dragged past either end, springing back when let go. The owning bar feeds pointer events in and
// maps positions to values itself; ElasticTrack draws the bar from the motion, repainting without a rebuild.
#pragma once

#include <optional>
#include <vector>

#include "base/signal.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"
#include "view/ticker.hpp"

namespace fx {

using view::Color;

/// The bar's hover, press and stretch state with its two animations. Made by the bar's state in `init` with that
/// state's context (its tickers rest when the bar is off stage); listeners hear every frame of either animation.
class Elastic : public base::ChangeNotifier {
 public:
  static constexpr base::Duration kGrow{180};

  Elastic(view::Context& owner, double maxStretch);

  /// Set by the owner from the desktop's reduce-motion setting: growing jumps and dragging never stretches.
  bool reduceMotion = false;

  void hover(bool hovered);
  void press(bool pressed);
  /// The pointer at `position` px from the bar's start on a bar `length` px long.
  void drag(double position, double length);
  /// Clears hover and press and drops the stretch at once.
  void reset();

  /// 0 idle, 1 hovered or pressed.
  double grow() const { return grow_; }
  /// How far the bar is pulled beyond its end, in px.
  double stretch() const { return stretch_; }
  /// +1 when the far end is pulled, -1 the start.
  int side() const { return side_; }
  /// The stretch limit of the current drag (0 before the first).
  double limit() const { return limit_; }
  double maxStretch() const { return maxStretch_; }

 private:
  void syncGrow();
  void springBack();
  void tick(base::Duration elapsed);

  double maxStretch_;
  bool hovered_ = false;
  bool pressed_ = false;
  int side_ = 1;
  double limit_ = 0;
  double grow_ = 0;
  double stretch_ = 0;
  // The grow run: from `growFrom_` to `growTo_` over `growFor_`, eased out.
  double growFrom_ = 0;
  double growTo_ = 0;
  base::Duration growFor_{0};
  base::Duration growStart_{0};
  bool growing_ = false;
  // The spring back: the stretch and its speed at `springStart_`.
  double springX_ = 0;
  double springV_ = 0;
  base::Duration springStart_{0};
  bool springing_ = false;
  base::Duration now_{0};
  view::Ticker ticker_;
};

/// The stretch for a pointer `overshoot` px beyond an end under `limit`: limit × tanh(overshoot / (2 × limit)),
/// nearly linear at first and never reaching the limit.
double elasticStretch(double overshoot, double limit);

/// How a bar is drawn from its motion.
struct ElasticLook {
  /// The filled fraction, 0 to 1.
  double value = 0;
  std::optional<Color> fill;
  Color thumb;
  Color track;
  /// Colours of the filled part from the track's start to its end (instead of `fill`).
  std::vector<Color> gradient;
  /// The thumb shows on an idle bar too.
  bool thumbAlways = false;
  /// The bar runs from bottom to top.
  bool vertical = false;
};

inline constexpr double kElasticIdle = 4;
inline constexpr double kElasticGrown = 8;
inline constexpr double kElasticThumb = 12;

void paintElasticTrack(view::Canvas& canvas, view::Size size, const Elastic& motion, const ElasticLook& look);

/// The bar as a view over the whole space given; it repaints on every frame of the motion, without a rebuild.
struct ElasticTrack {
  std::shared_ptr<const Elastic> motion;
  ElasticLook look;
  view::View build(view::Context& context) const;
};

}  // namespace fx
