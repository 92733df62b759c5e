/*
 * Draws one segment of the rail: a thin bar whose fill follows the step's state, over a label that
 * brightens once the step is reached. When the step changes, updated starts a move from the share
 * now shown to the new target, and share works out the point between them on each tick. A second,
 * repeating animation dims the fill while the step is slow.
 */
#include "start/splash_rail.hpp"

#include <cmath>

#include "theme/fx_theme.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/text.hpp"

namespace start {

namespace {

constexpr double kSegmentWidth = 76;
// A running step stops at 92 percent, 69.92 of the 76 wide segment, so a visible rest is left to
// fill when it is done.
constexpr double kActiveShare = 0.92;
/// An active step's fill grows evenly over the step's least time; other changes settle quickly.
constexpr base::Duration kGrowTime{600};
constexpr base::Duration kSettleTime{180};
/// A slow step's fill dims to half and back, each way this long.
constexpr base::Duration kPulseHalf{2000};
constexpr base::Duration kLabelTime{260};
constexpr view::Color kDone = 0xFF39E67A;
constexpr view::Color kActive = 0xFFA68BFF;
constexpr view::Color kTrack = 0x33FFFFFF;

// Done is tested first, so a step flagged both done and active counts as full.
double targetShare(const RailStep& step) { return step.done ? 1 : step.active ? kActiveShare : 0; }

class RailStepState final : public view::State<RailStep> {
 protected:
  void init() override {
    fill_ = std::make_shared<view::Animation>(context(), kSettleTime, 1);
    pulse_ = std::make_shared<view::Animation>(context(), kPulseHalf * 2);
    // With both ends equal, share gives the target whatever the animation's value, so the first
    // build shows the step's state without movement.
    from_ = to_ = targetShare(view());
    followPulse();
  }

  void updated(const RailStep& previous) override {
    const double target = targetShare(view());
    // Compared with the target already being moved to, so a rebuild that leaves it unchanged does
    // not restart the move.
    if (target != to_) {
      // The current share has to be read before to_, growing_ and the animation change, since it
      // is computed from them. A step done halfway through its growth starts from 0.46 and goes on
      // to 1 without a jump.
      from_ = share();
      to_ = target;
      // Becoming the running step, the fill grows at an even pace; everything else eases out.
      growing_ = view().active && !view().done;
      fill_->setDuration(growing_ ? kGrowTime : kSettleTime);
      fill_->setValue(0);
      fill_->forward();
    }
    if (view().slow != previous.slow) followPulse();
  }

  void dispose() override {
    fill_.reset();
    pulse_.reset();
  }

  view::View build(view::Context& context) override {
    using namespace view;
    const auto& fx = theme::fxOf(context);
    const bool done = view().done;
    auto track = Listen{
        .notifier = fill_, .builder = [this, done](Context&) -> View {
          const Color colour = done ? kDone : kActive;
          std::vector<Shadow> glow;
          if (done) glow.push_back(Shadow{.color = kDone.withAlpha(0x99), .blur = 6});
          return Box{
              .width = kSegmentWidth,
              .height = 2,
              .fill = kTrack,
              .child = Row{.children = {Listen{.notifier = pulse_, .builder = [this, colour, glow](Context&) -> View {
                                                 // The inner listener follows the pulse on its own,
                                                 // so a pulse tick rebuilds the fill and not the
                                                 // track around it.
                                                 return Opacity{.opacity = pulseOpacity(),
                                                                .child = Box{.width = kSegmentWidth * share(),
                                                                             .height = 2,
                                                                             .fill = colour,
                                                                             .shadows = glow}};
                                               }}}}};
        }};
    const Color dim = fx.colors.border;
    const Color bright = fx.colors.muted;
    auto label = AnimatedValue{
        .value = view().reached ? 1.0 : 0.0,
        .duration = kLabelTime,
        .builder = [text = view().label, dim, bright](Context&, double t) -> View {
          return Text{text, theme::makeStyle("Geist", 500, 10, 12, {.color = Color::lerp(dim, bright, t)})};
        }};
    return Column{.children = {track, Gap{7}, label}, .shrink = true};
  }

 private:
  double share() const {
    const double t = growing_ ? fill_->value() : fill_->curved(view::curves::easeOut);
    return from_ + (to_ - from_) * t;
  }

  /// 1 at rest; while slow, down to 0.5 and back over each cycle.
  double pulseOpacity() const {
    if (!view().slow) return 1;
    const double v = pulse_->value();
    // Folds the cycle into a way there and back: 0.25 gives 0.5, 0.5 gives 1 and 0.75 gives 0.5
    // again. The opacity is therefore lowest, at 0.5, in the middle of the cycle.
    const double there = v < 0.5 ? v * 2 : 2 - v * 2;
    return 1 - 0.5 * view::curves::easeInOut(there);
  }

  void followPulse() {
    // Under reduced motion a slow step simply stays as it is.
    if (view().slow && !view::reduceMotion(context())) {
      pulse_->repeat();
    } else {
      // The value goes back to 0 so that the next pulse starts from full opacity.
      pulse_->stop();
      pulse_->setValue(0);
    }
  }

  // Shared because the listeners in build take these animations as their notifiers.
  std::shared_ptr<view::Animation> fill_;
  std::shared_ptr<view::Animation> pulse_;
  double from_ = 0;
  double to_ = 0;
  bool growing_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> RailStep::createState() const { return std::make_shared<RailStepState>(); }

}  // namespace start
