/*
 * Renders a moving starfield with a shader program and decides how often to draw it. GalaxySky
 * turns elapsed time into the program's numbers; GalaxyState owns one sky and one surface and
 * drives them by a frame ticker or a slow timer, with wake() choosing between the two. Both
 * drivers advance the sky first and then go through render(), which also notices a failed surface
 * and ends the drawing. Nothing is drawn before load() has made the surface and layout has
 * reported a size.
 */
#include "ui/fx/galaxy.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/shader_surface.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/stage.hpp"
#include "view/surroundings.hpp"
#include "view/ticker.hpp"

namespace fx {

using view::Color;
using view::View;

// The remaining opening sets a floor under the surge, so a stronger surge is not lowered by it,
// and the decay comes after. From a new sky with dt = 0.05, arrival becomes 0.023, surge is raised
// to 1.34 and decays to 1.25.
void GalaxySky::advance(double dt) {
  if (arrival < 1) {
    arrival = std::min(arrival + dt / 2.2, 1.0);
    surge = std::max(surge, 1.4 * (1 - arrival) * (1 - arrival));
  }
  clock += dt;
  surge *= std::exp(-1.3 * dt);
  // atRest() compares with exactly 0, which the decay alone would not reach for a very long time;
  // the cut ends a full surge of 1.6 after about 5.7 s.
  if (surge < 0.001) surge = 0;
}

void GalaxySky::addSurge() { surge = std::min(surge + 1, 1.6); }

std::vector<float> GalaxySky::uniforms(double width, double height, double opacity) const {
  // s is 1 at rest and 9 at the full surge of 1.6; a reaches 1 at arrival 0.35, about 0.8 s in,
  // and is smoothed below.
  const double s = 1 + 5 * surge, a = std::min(arrival / 0.35, 1.0);
  std::vector<float> u;
  // The order is the program's own. These 17 numbers and the five colours after them have to fill
  // kUniforms, the count the surface is made with.
  for (double v : {width, height, clock, 0.0, 0.0, 0.55, 0.05, 0.004 / std::pow(s, 0.6), 0.02, 1 - 1 / (s * s), 0.31,
                   5.0, surge, a * a * (3 - 2 * a), opacity, 0.0, 3.0})
    u.push_back(static_cast<float>(v));
  const Color stars[] = {0xFFFFFFFF, 0xFFFFD9A3, 0xFFA8C8FF};
  for (int k = 0; k < 4; ++k) pushColor(u, stars[std::min(k, 2)]);
  pushColor(u, theme::builtInTheme().colors.base);
  return u;
}

base::Task<std::string> GalaxyBackdrop::program() { return shaderProgram("shaders/galaxy.frag"); }

base::Task<> GalaxyBackdrop::warmUp() {
  GalaxySky sky;
  sky.arrival = 1;
  ShaderSurface surface(co_await program(), kUniforms);
  (void)co_await surface.renderNow(64, 64, sky.uniforms(64, 64, 1));
}

namespace {

double seconds(base::Duration d) { return static_cast<double>(d.count()) / 1000.0; }

class GalaxyState final : public view::State<GalaxyBackdrop> {
 protected:
  void init() override {
    live_.emplace(context(), [this](base::Duration e) { liveTick(e); });
    // The desktop's wish for less motion can change, or first become known, after the sky was built; nothing
    // else rebuilds the sky then, so it would go on rushing.
    motionChanged_ = view::Surroundings::of(context()).onMotionChanged([this] {
      if (!mounted() || view::reduceMotion(context()) == still_) return;
      still_ = !still_;
      setState();  // a still is faded by the view
      wake();
    });
    listen();
    base::spawn(load(GalaxyBackdrop::program()));
  }
  void updated(const GalaxyBackdrop& previous) override {
    if (previous.surges != view().surges) listen();
  }
  void dispose() override {
    surgesHeard_.reset();
    motionChanged_.reset();
    live_.reset();
    rest_.reset();
    resize_ = base::Timer();
    surface_.reset();
  }

  View build(view::Context& context) override {
    route_.follow(context, [this] { setState(); });
    const bool still = view::reduceMotion(context);
    if (still != still_) {
      still_ = still;
      // wake() may render or call setState(), so it waits until this build's frame is over.
      if (surface_) context.afterFrame(alive([this] { wake(); }));
    }
    if (failed_ || !surface_ || !route_.settled()) return view::Box{};
    return view::LayoutBuilder{[this](view::Context& c, const view::Constraints& cons) {
      resized(cons.biggest());
      // Stills are drawn at full strength and faded here; live frames carry the fade themselves.
      const double opacity = sky_.atRest() ? route_.uncovered() : 1;
      return surface_->show(opacity);
    }};
  }

 private:
  // Wraps a callback for later so that it does nothing once this state is gone; the lambda holds
  // the state weakly and does not keep it alive.
  std::function<void()> alive(std::function<void()> fn) {
    return [weak = std::weak_ptr<StateBase>(base::sharedFrom(static_cast<StateBase*>(this))), fn = std::move(fn)] {
      if (weak.lock()) fn();
    };
  }

  void listen() {
    surgesHeard_ = view().surges ? view().surges->listen([this] { surged(); }) : base::Subscription();
  }

  base::Task<> load(base::Task<std::string> program) {
    std::string source;
    try {
      source = co_await std::move(program);
    } catch (const std::exception& e) {
      base::log("galaxy shader unavailable: {}", e.what());
      co_return;
    }
    if (!mounted()) co_return;
    setState([&] { surface_.emplace(std::move(source), GalaxyBackdrop::kUniforms); });
    context().afterFrame(alive([this] { wake(); }));
  }

  void surged() {
    // Asked afresh: the wish may have changed since the last build.
    if (!mounted() || still_ || view::reduceMotion(context())) return;
    sky_.addSurge();
    wake();
  }

  /// Chooses how the sky is drawn: a still for less motion, stills three times a second at rest, every frame
  /// while it moves.
  void wake() {
    if (!mounted() || !surface_ || failed_) return;
    // Ending the opening and the surge makes atRest() true, so build() does the fading.
    if (still_) {
      sky_.arrival = 1;
      sky_.surge = 0;
      live_->stop();
      rest_.reset();
      renderStill();
      return;
    }
    if (sky_.atRest()) {
      // A running timer is kept, since starting it anew at each wake() would push its next tick
      // back.
      if (!rest_) {
        lastRest_ = base::now();
        rest_.emplace(base::every(GalaxyBackdrop::kRestTick, [this] { restTick(); }));
        renderStill();
      }
      return;
    }
    rest_.reset();
    if (!live_->active()) {
      // Without a last tick the first step is 1/60 s, not the time since the ticker last ran.
      lastTick_.reset();
      live_->start();
    }
  }

  void liveTick(base::Duration elapsed) {
    // A hitch of 300 ms moves the sky on by only 0.05 s, so the stars do not jump.
    const double dt = lastTick_ ? std::clamp(seconds(elapsed - *lastTick_), 0.0005, 0.05) : 1.0 / 60;
    lastTick_ = elapsed;
    sky_.advance(dt);
    render(GalaxyBackdrop::kLiveResolution, route_.uncovered());
    if (sky_.atRest()) {
      live_->stop();
      setState();  // the still is faded by the view, not the program
      wake();
    }
  }

  void restTick() {
    // A page that is not shown (or a window that is hidden) draws nothing; the gap counts at the next tick.
    if (!mounted() || static_cast<view::Element&>(context()).isOffstage()) return;
    const auto now = base::now();
    sky_.advance(std::clamp(seconds(std::chrono::duration_cast<base::Duration>(now - lastRest_)), 0.0, 1.0));
    lastRest_ = now;
    renderStill();
  }

  void resized(view::Size size) {
    if (size == size_) return;
    size_ = size;
    // Each new size replaces the timer, so a window being dragged gets one still, 200 ms after its
    // last change.
    resize_ = base::after(GalaxyBackdrop::kResizeSettle, alive([this] {
                            if (sky_.atRest()) renderStill();
                          }));
  }

  void renderStill() {
    if (!surface_ || !route_.settled() || size_.empty()) return;
    render(1, 1);
  }

  void render(double share, double opacity) {
    if (!mounted() || !surface_ || size_.empty()) return;
    if (surface_->failed()) {
      base::log("galaxy still failed: {}", surface_->renderer()->problem());
      failed_ = true;
      live_->stop();
      rest_.reset();
      setState();
      return;
    }
    // The picture's pixels follow the share, while the program gets the logical size, so its width
    // and height are the same for live frames and stills.
    const auto [w, h] = renderSize(size_, context().stage().scale(), share);
    surface_->render(w, h, sky_.uniforms(size_.width, size_.height, opacity));
  }

  GalaxySky sky_;
  std::optional<view::Ticker> live_;
  std::optional<base::Duration> lastTick_;
  std::optional<base::Timer> rest_;
  base::Timer resize_;
  base::TimePoint lastRest_{};
  base::Subscription surgesHeard_, motionChanged_;
  RouteSettling route_;
  std::optional<ShaderSurface> surface_;
  view::Size size_;
  bool still_ = false;
  bool failed_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> GalaxyBackdrop::createState() const { return base::make<GalaxyState>(); }

}  // namespace fx
