/*
 * Shows the brand lockup while the start's steps run, then fades out and reports that it is done.
 * The end of the intro lets the lockup appear, and its drawing triggers onDrawn, which starts the
 * guard timer and walk. As walk advances done_, build derives the label and the rail from it. Both
 * the end of walk and the guard ask maybeLeave whether to go, and leave runs the fade once. Timer
 * callbacks hold the state weakly and check that it is still mounted, so a late one does nothing.
 */
#include "start/splash.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "start/splash_rail.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/lockup.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/svg.hpp"
#include "view/text.hpp"

namespace start {

namespace {

// Used twice: a faster step is padded to this time, and a step still running after it is marked
// slow. Three quick steps thus take 1800 ms, and with the hold and the fade the splash stays about
// 3260 ms after the lockup has drawn.
constexpr base::Duration kLeastStepTime{600};
constexpr base::Duration kOptionalLimit{4000};
// Counted from the moment the lockup has drawn, so the length of the intro does not use it up.
constexpr base::Duration kGuard{12000};
constexpr base::Duration kReadyHold{1200};
constexpr base::Duration kFadeTime{260};
constexpr base::Duration kMarkDelay{700};
constexpr base::Duration kMarkFade{900};
constexpr double kLockupHeight = 84;
/// The lockup, label and rail keep to this area, scaled down as a whole in narrow windows.
constexpr double kAreaWidth = 560;
constexpr double kAreaHeight = 260;
constexpr double kSideMargin = 24;
constexpr view::Color kBackground = 0xFF0B0A0E;
// The top byte is the alpha: 0x1F is 31 of 255, about 12 percent at the centre, from where the
// gradient falls to zero.
constexpr view::Color kGlow = 0x1F7C4DFF;

// An essential step has no time limit here and can hold the rail for as long as it runs.
// Exceptions stop here so that one failing step does not end the walk.
base::Task<> capped(base::Task<> task, bool essential) {
  try {
    if (essential) {
      co_await std::move(task);
    } else {
      co_await base::withTimeout(std::move(task), kOptionalLimit);
    }
  } catch (const std::exception&) {
    // A failing step is done all the same.
  }
}

}  // namespace

std::vector<SplashStep> startSplashSteps(std::function<base::Task<>()> interfaceReady,
                                         std::function<base::Task<>()> sourcesFound,
                                         std::function<base::Task<>()> queueRestored) {
  // The last value of each entry is its essential flag. Only the queue step is optional, so the
  // guard may end the splash once the first two are done.
  return {{"Loading the interface", "Interface", std::move(interfaceReady), true},
          {"Finding your music", "Source", std::move(sourcesFound), true},
          {"Picking up where you left off", "Queue", std::move(queueRestored), false}};
}

class SplashState final : public view::State<Splash> {
 protected:
  // The fade must exist before the first build, which listens to it, and reduced_ must be set
  // before showMark, which reads it.
  void init() override {
    fade_ = std::make_unique<view::Animation>(context(), kFadeTime);
    reduced_ = view::reduceMotion(context());
    introDone_ = !view().introDone.has_value();
    if (introDone_) {
      showMark();
    } else {
      base::spawn(awaitIntro(*view().introDone));
    }
  }

  void dispose() override {
    stepTimer_ = {};
    guardTimer_ = {};
    markTimer_ = {};
  }

  view::View build(view::Context& context) override {
    using namespace view;
    const auto& look = theme::fxOf(context);
    const auto& steps = view().steps;
    // done_ is both the number of finished steps and the index of the running one. Once it equals
    // the number of steps it is no longer a valid index, so this test has to come before steps is
    // read.
    const bool allDone = done_ >= static_cast<int>(steps.size());
    const std::string label = allDone ? "Ready" : steps[done_].label;

    std::vector<View> rail;
    rail.reserve(static_cast<int>(steps.size()));
    // With done_ at 1, the first segment is done, the second is reached and active, and the third
    // is neither. No segment is active before the lockup has drawn, because no step runs until
    // then.
    for (int i = 0; i < static_cast<int>(steps.size()); ++i)
      rail.push_back(View(RailStep{.label = steps[i].shortLabel,
                                   .reached = i <= done_,
                                   .done = i < done_,
                                   .active = drawn_ && i == done_,
                                   .slow = slow_ && i == done_})
                         .keyed(steps[i].shortLabel));

    // Until the intro has begun to fade, an empty space holds the lockup's place.
    View lockup = Box{.height = kLockupHeight};
    if (introDone_ && reduced_) {
      lockup = Svg{.file = view().bundleFolder + "/data/assets/brand/lockup-dark.svg", .height = kLockupHeight};
      if (!drawn_) {
        // The still image has no drawing animation to report its end, so the next frame stands in
        // for it. Several builds may queue this call; onDrawn ignores the repeats.
        context.afterFrame([self = weak()] {
          if (auto s = self.lock(); s && s->mounted()) s->onDrawn();
        });
      }
    } else if (introDone_) {
      // The lockup draws itself in and then tells the splash, which only then starts its steps.
      lockup = fx::KestruneLock{.layout = fx::KzLockLayout::horizontal,
                                .mode = fx::KzLockMode::intro,
                                .animate = true,
                                .height = kLockupHeight,
                                .onDrawn = [self = weak()] {
                                  if (auto s = self.lock(); s && s->mounted()) s->onDrawn();
                                }};
    }

    auto glow = CustomPaint{.painter = [](Canvas& canvas, Size size) {
      // The circle is a little larger than the longer side and centred, so it spills over the
      // edges. A 1000 by 600 window gives a diameter of 1100 and an origin of -50, -250.
      const double diameter = 1.1 * std::max(size.width, size.height);
      const Rect circle{(size.width - diameter) / 2, (size.height - diameter) / 2, diameter, diameter};
      Path path;
      path.addOval(circle);
      canvas.fillPath(path,
                      Gradient{.kind = Gradient::Kind::radial,
                               .from = Alignment::center(),
                               .stops = {{0, kGlow}, {1, kGlow.withAlpha(0)}}},
                      circle);
    }};

    // The outer ScaleDown fits the whole fixed area into the window; the inner one fits the column
    // into that area when a long label or rail would exceed it.
    auto centre = Box{
        .padding = Insets::horizontal(kSideMargin),
        .child = Center{
            .child = ScaleDown{
                .child = Box{.width = kAreaWidth,
                             .height = kAreaHeight,
                             .child = Center{
                                 .child = ScaleDown{
                                     .child = Column{
                                         .children = {lockup, Gap{34},
                                                      AnimatedOpacity{
                                                          .opacity = drawn_ ? 1.0 : 0.0,
                                                          .duration = reduced_ ? base::Duration(0) : kFadeTime,
                                                          .child = Column{.children = {Text{label, look.body}, Gap{14},
                                                                                       Row{.children = rail,
                                                                                           .gap = 8,
                                                                                           .shrink = true}},
                                                                          .shrink = true}}},
                                         .shrink = true}}}}}}};

    std::vector<View> layers = {
        Positioned{.left = 0, .top = 0, .right = 0, .bottom = 0, .child = glow},
        Positioned{.left = 0, .top = 0, .right = 0, .bottom = 0, .child = centre},
        Positioned{.left = 24,
                   .bottom = 22,
                   .child = Semantics{
                       .label = "Tolvaren",
                       .child = AnimatedOpacity{.opacity = markShown_ ? 1.0 : 0.0,
                                                .duration = reduced_ ? base::Duration(0) : kMarkFade,
                                                .child = Svg{.file = view().bundleFolder + "/data/assets/brand/"
                                                                                           "tolvaren-compact-red.svg",
                                                             .height = 18}}}}};
    if (!view().version.empty())
      layers.push_back(Positioned{
          .left = 0, .right = 0, .bottom = 24, .child = Center{.child = Text{"v" + view().version, look.mono}}});

    // The shared pointer points at the fade but shares ownership of this state. The fade can thus
    // stay a unique member, and neither it nor the captured this goes away while the notifier is
    // held. The layers are captured ready-made, so a tick of the fade changes only the opacity
    // around them.
    return Listen{.notifier = std::shared_ptr<const base::ChangeNotifier>(shared_from_this(), fade_.get()),
                  .builder = [this, layers](Context&) {
                    return View(Opacity{.opacity = 1 - fade_->value(),
                                        .child = Box{.fill = kBackground,
                                                     .child = Stack{.children = layers, .fit = StackFit::expand}}});
                  }};
  }

 private:
  std::weak_ptr<SplashState> weak() { return std::static_pointer_cast<SplashState>(shared_from_this()); }

  // A failed intro counts as a finished one; otherwise the lockup would not appear and no step
  // would start. The splash may be gone after the wait, hence the mounted check before any state
  // changes.
  base::Task<> awaitIntro(base::Task<> intro) {
    try {
      co_await std::move(intro);
    } catch (...) {
    }
    if (!mounted()) co_return;
    setState([this] { introDone_ = true; });
    showMark();
  }

  /// The maker's mark follows the intro: it fades in a little after the intro has gone, at once with less motion.
  void showMark() {
    if (reduced_) {
      markShown_ = true;
      return;
    }
    // The mark is fully visible 1600 ms after the intro is done: 700 of delay and 900 of fade.
    markTimer_ = base::after(kMarkDelay, [self = weak()] {
      if (auto s = self.lock(); s && s->mounted()) s->setState([&] { s->markShown_ = true; });
    });
  }

  void onDrawn() {
    // Lets only the first call through, so onLoad, the walk and the guard each start once.
    if (drawn_) return;
    setState([this] { drawn_ = true; });
    if (view().onLoad) view().onLoad();
    base::spawn(walk());
    guardTimer_ = base::after(kGuard, [self = weak()] {
      if (auto s = self.lock(); s && s->mounted()) {
        s->guardFired_ = true;
        s->maybeLeave();
      }
    });
  }

  base::Task<> walk() {
    // A copy: the view's description is replaced by each rebuild while the walk waits.
    const auto steps = view().steps;
    for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
      if (!mounted()) co_return;
      const auto started = base::now();
      stepTimer_ = base::after(kLeastStepTime, [self = weak()] {
        if (auto s = self.lock(); s && s->mounted()) s->setState([&] { s->slow_ = true; });
      });
      // A step without a function waits for nothing but still gets its least time on the rail.
      co_await capped(steps[i].run ? steps[i].run() : base::sleepFor(base::Duration(0)), steps[i].essential);
      const auto took = std::chrono::duration_cast<base::Duration>(base::now() - started);
      // A step that took 200 ms waits another 400; one that took 900 waits no longer.
      if (took < kLeastStepTime) co_await base::sleepFor(kLeastStepTime - took);
      if (!mounted()) co_return;
      // Both values change in one update, so the next segment does not inherit the slow mark of
      // the step before.
      setState([&] {
        done_ = i + 1;
        slow_ = false;
      });
    }
    maybeLeave();
  }

  // Gives the position after the last essential step, not the number of such steps: essential,
  // optional, essential gives 3. With no essential step it is 0, and the guard alone is enough to
  // leave.
  int essentialUntil() const {
    const auto& steps = view().steps;
    int until = 0;
    for (int i = 0; i < static_cast<int>(steps.size()); ++i)
      if (steps[i].essential) until = i + 1;
    return until;
  }

  // After the guard, finished essential steps are enough and the splash leaves without the hold.
  // Before it, all steps must be done and "Ready" stays for a moment. If the guard fires during
  // that hold, the splash leaves at once, and the hold's own call to leave is stopped by leaving_.
  void maybeLeave() {
    if (leaving_ || !mounted()) return;
    if (guardFired_ && done_ >= essentialUntil()) {
      leave();
      return;
    }
    if (done_ >= static_cast<int>(view().steps.size()) && drawn_) {
      holdTimer_ = base::after(kReadyHold, [self = weak()] {
        if (auto s = self.lock(); s && s->mounted()) s->leave();
      });
    }
  }

  void leave() {
    if (leaving_) return;
    leaving_ = true;
    fade_->forward();
    // The timer runs as long as the fade, so onDone comes when the splash should have become
    // transparent.
    leaveTimer_ = base::after(kFadeTime, [self = weak()] {
      if (auto s = self.lock(); s && s->mounted() && s->view().onDone) s->view().onDone();
    });
  }

  std::unique_ptr<view::Animation> fade_;
  bool reduced_ = false;
  bool introDone_ = true;
  bool drawn_ = false;
  bool guardFired_ = false;
  bool leaving_ = false;
  bool slow_ = false;
  bool markShown_ = false;
  // Runs from 0 to the number of steps and only grows.
  int done_ = 0;
  base::Timer stepTimer_;
  base::Timer guardTimer_;
  base::Timer markTimer_;
  base::Timer holdTimer_;
  base::Timer leaveTimer_;
};

std::shared_ptr<view::StateBase> Splash::createState() const { return std::make_shared<SplashState>(); }

}  // namespace start
