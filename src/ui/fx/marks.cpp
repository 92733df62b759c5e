/*
 * Picks library colours and draws small marks, two of them animated. The maths is in plain
 * functions of a progress value, barHeights and pinPose, while the states only run the animation
 * that supplies it. The bars read their cycle inside the painter and so move by repainting alone;
 * the pin rebuilds on each change, because its pose is a transform made in build.
 */
#include "ui/fx/marks.hpp"

#include <cmath>
#include <memory>

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/shadow.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/paint.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr std::array<Color, 7> kPalette = {0xFFFFB199, 0xFFFF4F9A, 0xFFEFFF3D, 0xFFB44BFF,
                                           0xFF7DD3FC, 0xFF6FCF97, 0xFFFCA5A5};
struct Named {
  const char* word = nullptr;
  Color color;
};
// The words must be lower case, as they are looked up in a lowered name. The first match in this
// order wins.
constexpr std::array<Named, 3> kNamed = {{{"main", 0xFFFFB199}, {"lounge", 0xFFFF4F9A}, {"oldies", 0xFFEFFF3D}}};

constexpr base::Duration kBarsCycle{900};
/// The bars move at a steady speed of under a pixel per twentieth of a second (a 14 px bar travels 7 px in half a
/// cycle), so they look as smooth at 20 frames a second as at the display's rate, and the window paints a third
/// as often for them.
constexpr base::Duration kBarsFrame{50};
constexpr double kBarGap = 2;
constexpr base::Duration kPinOn{350};
constexpr base::Duration kPinOff{260};
constexpr double kPinTilt = 0.7853975;

// A triangle wave from 0 up to 1 and back, offset by phase. At phase 0, t 0.25 and 0.75 both give
// 0.5, and t 1 equals t 0, so a repeating cycle has no jump.
double wave(double t, double phase) {
  const double m = std::fmod(t + phase, 1.0);
  return m < 0.5 ? 2 * m : 2 * (1 - m);
}

// Starts at 0 and ends at 1 but overshoots on the way: t 0.6 gives about 1.1.
double easeOutBack(double t) {
  constexpr double c1 = 1.70158, c3 = c1 + 1;
  return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}

class NowPlayingBarsState final : public view::State<NowPlayingBars> {
 protected:
  void init() override {
    cycle_ = std::make_shared<view::Animation>(context(), kBarsCycle);
    cycle_->setFrameInterval(kBarsFrame);
    if (view().playing) cycle_->repeat();
  }
  void updated(const NowPlayingBars& previous) override {
    // Other changes leave the cycle alone, so a rebuild does not restart the bars.
    if (view().playing == previous.playing) return;
    if (view().playing) {
      cycle_->repeat();
    } else {
      cycle_->stop();
    }
  }
  View build(view::Context&) override {
    const auto bars = view();
    const auto cycle = cycle_;
    const double width = 3 * bars.barWidth + 2 * kBarGap;
    return view::CustomPaint{
        .painter =
            [bars, cycle](view::Canvas& canvas, view::Size) {
              const auto heights = barHeights(bars.height, bars.playing, cycle->value());
              for (int i = 0; i < 3; ++i) {
                const double x = i * (bars.barWidth + kBarGap);
                const view::Rect full{x, 0, bars.barWidth, bars.height};
                // Bars stand on the bottom edge. The gradient is laid over the full height, not
                // the bar, so a short bar shows only the lower colours and the colours stay put as
                // it moves.
                const view::Rect bar{x, bars.height - heights[i], bars.barWidth, heights[i]};
                const auto path = view::Path().addRounded(bar, view::Radii::all(1));
                if (bars.color) {
                  canvas.fillPath(path, *bars.color);
                } else {
                  canvas.fillPath(
                      path,
                      view::Gradient{
                          .from = view::Alignment::bottomCenter(),
                          .to = view::Alignment::topCenter(),
                          .stops = {{0, 0xFF8B5CFF}, {0.32, 0xFFB44BFF}, {0.65, 0xFFFF4F9A}, {1, 0xFFFFB199}}},
                      full);
                }
              }
            },
        .repaint = cycle,
        .size = view::Size{width, bars.height}};
  }

 private:
  std::shared_ptr<view::Animation> cycle_;
};

class AnimatedPinState final : public view::State<AnimatedPin> {
 protected:
  void init() override {
    // Starts at the end that matches the view, so a pin that is first shown pinned does not swing.
    swing_ = std::make_shared<view::Animation>(context(), kPinOn, view().pinned ? 1 : 0);
    listening_ = swing_->listen([this] { setState(); });
  }
  void updated(const AnimatedPin& previous) override {
    if (view().pinned == previous.pinned) return;
    // Each direction sets its duration and starts from its own end, even if the other swing was
    // still under way.
    if (view().pinned) {
      swing_->setDuration(kPinOn);
      swing_->setValue(0);
      swing_->forward();
    } else {
      swing_->setDuration(kPinOff);
      swing_->setValue(1);
      swing_->reverse();
    }
  }
  View build(view::Context&) override {
    FxIconData icon = namedIcon("pin");
    if (view().pinned) {
      for (int i = 0; i < static_cast<int>(icon.paths.size()); ++i) icon.filled.push_back(i);
    }
    const auto pose = pinPose(swing_->value());
    const auto m = view::Matrix::translation(0, pose.offset) * view::Matrix::scaling(pose.scale, pose.scale) *
                   view::Matrix::rotation(pose.rotation);
    return view::Transform{.matrix = m, .child = FxIcon{.icon = icon, .size = view().size, .color = view().color}};
  }

 private:
  std::shared_ptr<view::Animation> swing_;
  base::Subscription listening_;
};

}  // namespace

// Matches anywhere in the name, so "Domain" also takes the colour of "main".
Color FxLibraryColors::forLibrary(const std::string& name, int index) {
  const auto lower = base::text::toLower(name);
  for (const auto& n : kNamed) {
    if (lower.find(n.word) != std::string::npos) return n.color;
  }
  // The second modulo keeps negative indexes in range: -1 gives 6, and 7 gives 0. The 7s must
  // match the palette's size.
  const int slot = ((index % 7) + 7) % 7;
  return kPalette[static_cast<std::size_t>(slot)];
}

View LibraryDot::build(view::Context&) const {
  return Box{.width = size,
             .height = size,
             .fill = filled ? color : Color::transparent,
             .circle = true,
             .border = {filled ? 0.0 : 1.5, filled ? Color::transparent : color}};
}

View LibraryLed::build(view::Context& context) const {
  Box lamp{.width = size, .height = size, .circle = true};
  if (on) {
    lamp.fill = color;
    lamp.shadows = {boxShadow(color.withOpacity(0.55), {0, 0}, 6, 1)};
  } else {
    lamp.fill = color.withOpacity(0.18);
    lamp.border = {1, color.withOpacity(0.35)};
  }
  return view::AnimatedBox{.box = lamp, .duration = theme::fxOf(context).motion.hover};
}

// While playing, the bars range over 0.55 to 1, 0.35 to 0.85 and 0.5 to 0.95 of the height, so
// none leaves the box. Paused, t is ignored: a height of 14 gives 14, 7.98 and 10.92.
std::array<double, 3> barHeights(double height, bool playing, double t) {
  if (!playing) return {height, 0.57 * height, 0.78 * height};
  return {height * (0.55 + 0.45 * wave(t, 0)), height * (0.35 + 0.5 * wave(t, 0.33)),
          height * (0.5 + 0.45 * wave(t, 0.66))};
}

// The rotation goes from the tilt to 0, passing slightly beyond it through the overshoot. Scale
// peaks at 1.2 at c 0.6, and the offset reaches -5 (up) at 0.3 and is back at 0 by 0.6. Both
// pieces meet at those points and both ends rest at scale 1 and offset 0.
PinPose pinPose(double c) {
  const double rotation = kPinTilt * (1 - easeOutBack(c));
  const double scale =
      c < 0.6 ? 1 + 0.2 * view::curves::easeOut(c / 0.6) : 1.2 - 0.2 * view::curves::easeOut((c - 0.6) / 0.4);
  const double offset = c < 0.3 ? -5 * c / 0.3 : c < 0.6 ? -5 + 5 * (c - 0.3) / 0.3 : 0;
  return {rotation, scale, offset};
}

std::shared_ptr<view::StateBase> NowPlayingBars::createState() const { return std::make_shared<NowPlayingBarsState>(); }

std::shared_ptr<view::StateBase> AnimatedPin::createState() const { return std::make_shared<AnimatedPinState>(); }

}  // namespace fx
