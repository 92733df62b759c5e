/*
 * Draws two moving shader backgrounds, a gradient tinted by an artwork's palette and a slowly
 * turning prism. In both, the state loads the shader program in a coroutine, creates a
 * ShaderSurface once it arrives, and until then builds an empty box. A ticker then calls frame(),
 * which turns the elapsed time and the view's size into a flat list of floats and hands it to the
 * surface. The programs read these floats by position, so the order in which uniforms() pushes
 * them must not change on its own.
 */
#include "ui/fx/backdrops.hpp"

#include <cmath>

#include "base/log.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/shader_surface.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/paint.hpp"
#include "view/stage.hpp"
#include "view/surroundings.hpp"
#include "view/ticker.hpp"

namespace fx {

using view::Color;
using view::View;

namespace {
// Durations count milliseconds.
double seconds(base::Duration d) { return static_cast<double>(d.count()) / 1000.0; }
}  // namespace

// ---- the gradient ----

base::Task<std::string> ArtBackdrop::program() { return shaderProgram("shaders/grainient.frag"); }

// Derives the gradient's angle from the colours, so one palette gives the same angle each time.
// The seed wraps as unsigned arithmetic, and its low 16 bits modulo 41 give 35 to 75 degrees: an
// empty palette leaves 17, so 52 degrees or about 0.908 radians.
double ArtBackdrop::angleOf(const std::vector<Color>& palette) {
  std::uint32_t seed = 17;
  for (Color c : palette) seed = seed * 31 + c.argb;
  const int low = static_cast<int>(seed & 0xFFFF);
  return (35 + low % 41) * 3.14159 / 180;
}

std::vector<float> ArtBackdrop::uniforms(view::Size size, double time, const std::vector<Color>& palette,
                                         double strength, Color base) {
  std::vector<float> u = {static_cast<float>(size.width), static_cast<float>(size.height), static_cast<float>(time),
                          static_cast<float>(angleOf(palette)),
                          // the program's fixed shape: warp, softness, grain and drift
                          0.8f, 1.0f, 0.08f, 0.35f, static_cast<float>(strength)};
  pushColor(u, base);
  const std::size_t n = palette.size();
  // The program gets a count from 2 to 5 and always five colours, the last one repeated. Three
  // colours A, B, C are sent as 3 and A B C C C; a single colour as 2 and five copies; an empty
  // palette as 2 and five times the base.
  u.push_back(static_cast<float>(std::clamp<std::size_t>(n, 2, 5)));
  for (std::size_t k = 0; k < 5; ++k) pushColor(u, n ? palette[std::min(k, n - 1)] : base);
  return u;
}

namespace {

const std::vector<Color> kWarmUpPalette = {0xFF402060, 0xFF8040A0, 0xFFC080E0};

// Keeps the last palette and the one surface across artworks, so a change of artwork changes only
// the colours and not the program.
class ArtBackdropState final : public view::State<ArtBackdrop> {
 protected:
  void init() override {
    // Only created here; build() starts it once there is something to draw, and rest() stops it.
    ticker_.emplace(context(), [this](base::Duration e) {
      elapsed_ = e;
      frame();
    });
  }
  void dispose() override {
    // The ticker goes first, since its callback draws on the surface.
    ticker_.reset();
    surface_.reset();
  }

  View build(view::Context& context) override {
    route_.follow(context, [this] { setState(); });
    const ArtBackdrop& v = view();
    if (!v.uri || !route_.settled()) return rest();
    const std::string key = artKey(*v.uri);
    if (key != key_) {
      // A new artwork: its palette and the program, together; the last palette shows meanwhile.
      key_ = key;
      // key_ is already set at this point, so the rebuilds that happen during the load do not
      // start it again.
      if (auto palettes = context.service<ArtPalette>())
        base::spawn(load(palettes->of(*v.uri), ArtBackdrop::program(), key));
    }
    if (!surface_ || palette_.empty() || surface_->failed()) return rest();
    if (!ticker_->active()) ticker_->start();
    return surface_->show();
  }

 private:
  // Stops the ticker along with showing nothing, so that a backdrop that is not on screen asks for
  // no frames.
  View rest() {
    ticker_->stop();
    return view::Box{};
  }

  base::Task<> load(base::Task<std::vector<Color>> palette, base::Task<std::string> program, std::string key) {
    std::vector<Color> colors;
    std::string source;
    try {
      colors = co_await std::move(palette);
      source = co_await std::move(program);
    } catch (const std::exception& e) {
      base::log("art backdrop: {}", e.what());
      co_return;
    }
    // The artwork may have changed during the wait; its own load brings the right palette, and
    // this older one must not overwrite it.
    if (!mounted() || key != key_) co_return;
    setState([&] {
      palette_ = std::move(colors);
      // Created for the first artwork only; later loads bring the program again, but it is not
      // used.
      if (!surface_) surface_.emplace(std::move(source), ArtBackdrop::kUniforms);
    });
  }

  void frame() {
    if (!mounted() || !surface_ || palette_.empty() || !context().hasSize()) return;
    // Set at the first frame that can be drawn and never cleared, so the backdrop rises from
    // nothing once and a later artwork appears at full strength.
    if (!risingSince_) risingSince_ = elapsed_;
    const double rise = std::min(1.0, seconds(elapsed_ - *risingSince_) / seconds(ArtBackdrop::kRise));
    const ArtBackdrop& v = view();
    const view::Size size = context().size();
    // Only the rendered picture shrinks with kResolution; the program still receives the logical
    // size, so the pattern keeps its proportions.
    const auto [w, h] = renderSize(size, context().stage().scale(), ArtBackdrop::kResolution);
    surface_->render(
        w, h,
        ArtBackdrop::uniforms(size, seconds(elapsed_) * v.speed, palette_, rise * v.strength * route_.uncovered(),
                              theme::fxOf(context()).colors.panel));
  }

  std::optional<view::Ticker> ticker_;
  base::Duration elapsed_{0};
  std::optional<base::Duration> risingSince_;
  RouteSettling route_;
  std::string key_;
  std::vector<Color> palette_;
  std::optional<ShaderSurface> surface_;
};

}  // namespace

std::shared_ptr<view::StateBase> ArtBackdrop::createState() const { return base::make<ArtBackdropState>(); }

// Draws one small frame with made-up colours and drops the result. Errors are not caught here and
// reach whoever awaits the task.
base::Task<> ArtBackdrop::warmUp() {
  ShaderSurface surface(co_await program(), kUniforms);
  (void)co_await surface.renderNow(64, 64, uniforms({64, 64}, 0, kWarmUpPalette, 1, Color(0xFF16151A)));
}

// ---- the prism ----

base::Task<std::string> PrismBackdrop::program() { return shaderProgram("shaders/prism.frag"); }

// The product of turns by a about the y axis, b about x and c about z, with c applied first. The
// nine values are listed column by column, so the last three are the third column; reading them as
// rows would give the inverse turn.
std::array<double, 9> PrismBackdrop::rotation(double a, double b, double c) {
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  return {ca * cc + sa * sb * sc,
          cb * sc,
          -sa * cc + ca * sb * sc,
          -ca * sc + sa * sb * cc,
          cb * cc,
          sc * sa + ca * sb * cc,
          sa * cb,
          -sb,
          ca * cb};
}

// The first angle grows steadily, by 0.275 radians a second, a full turn in about 23 seconds. The
// other two only sway, within 0.6 and 0.5 radians, and their offsets make the prism start tilted
// at time 0.
std::array<double, 9> PrismBackdrop::turn(double t) {
  const double u = t / 2;
  return rotation(0.55 * u, 0.6 * std::sin(0.6 * u + 0.6), 0.5 * std::sin(0.35 * u + 1.9));
}

std::vector<float> PrismBackdrop::uniforms(view::Size size, double time, double opened) {
  // Eases the opening in and out: halfway through, r and e are both 0.5, and the light below is
  // 0.6 × 0.25 = 0.15 of its final 0.6. Past kOpening the clamp holds it there.
  const double r = std::clamp(opened / kOpening, 0.0, 1.0), e = r * r * (3 - 2 * r);
  std::vector<float> u = {static_cast<float>(size.width), static_cast<float>(size.height)};
  for (double m : turn(time)) u.push_back(static_cast<float>(m));
  // The fade of the opening, then the program's fixed shape: light, height, half width, bevel, camera distance,
  // the scale from pixels to the scene, and exposure.
  for (double v : {0.6 * e * e, 1.0, 0.875, 0.36363636363636365, 0.2857142857142857, 2.75,
                   size.height > 0 ? 1 / (size.height * 0.1 * 2.4) : 0.0, 1.15})
    u.push_back(static_cast<float>(v));
  for (Color c : {Color(0xFFFF1A1A), Color(0xFFFF3D3D), Color(0xFFFF7878)}) pushColor(u, c);
  return u;
}

namespace {

// Turns by the ticker, or holds one still picture when less motion is wished for.
class PrismBackdropState final : public view::State<PrismBackdrop> {
 protected:
  void init() override {
    ticker_.emplace(context(), [this](base::Duration e) { tick(e); });
    // The desktop's wish for less motion can change, or first become known, after the prism was built; nothing
    // else rebuilds it then, so it would go on turning.
    motionChanged_ = view::Surroundings::of(context()).onMotionChanged([this] {
      if (mounted() && view::reduceMotion(context()) != still_) setState();
    });
    base::spawn(load(PrismBackdrop::program()));
  }
  void dispose() override {
    motionChanged_.reset();
    ticker_.reset();
    surface_.reset();
  }
  View build(view::Context& context) override {
    // Once still, it stays so in this view: turning animations on again does not start the turn anew.
    if (view::reduceMotion(context) && !still_) {
      still_ = true;
      // A still prism has no ticks to brighten it, so the opening is set to its end; at 0 the
      // light would be 0. time_ is left alone, so a prism that was turning stops in the pose it
      // had.
      opened_ = PrismBackdrop::kOpening;
      ticker_->stop();
    }
    if (!surface_ || surface_->failed()) return view::Box{};
    if (still_) {
      // Without a ticker, each build has to draw the picture itself, and it waits for the end of
      // the frame because frame() needs the size that layout gives.
      context.afterFrame([this, weak = std::weak_ptr<StateBase>(base::sharedFrom(static_cast<StateBase*>(this)))] {
        if (weak.lock()) frame();
      });
    }
    return view::RepaintBoundary{.child = surface_->show()};
  }

 private:
  base::Task<> load(base::Task<std::string> program) {
    std::string source;
    try {
      source = co_await std::move(program);
    } catch (const std::exception& e) {
      base::log("prism backdrop: {}", e.what());
      co_return;
    }
    if (!mounted()) co_return;
    setState([&] { surface_.emplace(std::move(source), PrismBackdrop::kUniforms); });
    // When still, the build that setState asks for draws the one picture instead.
    if (!still_) ticker_->start();
  }

  void tick(base::Duration elapsed) {
    // Limits each step to between 1 and 50 ms: after a stall of two seconds the prism moves on by
    // 0.05 seconds instead of jumping.
    const double dt = std::clamp(seconds(elapsed - last_), 0.001, 0.05);
    last_ = elapsed;
    opened_ += dt;
    time_ += dt;
    frame();
  }

  void frame() {
    if (!mounted() || !surface_ || !context().hasSize()) return;
    const view::Size size = context().size();
    if (size.width <= 0 || size.height <= 0) return;
    const auto [w, h] = renderSize(size, context().stage().scale(), 1);
    // A still must show even when the last moving frame is still being drawn.
    if (still_)
      surface_->renderStill(w, h, PrismBackdrop::uniforms(size, time_, opened_));
    else
      surface_->render(w, h, PrismBackdrop::uniforms(size, time_, opened_));
  }

  std::optional<view::Ticker> ticker_;
  std::optional<ShaderSurface> surface_;
  base::Subscription motionChanged_;
  base::Duration last_{0};
  // Seconds since the opening began, which drive the light; time_ drives only the turn, so the
  // light can be completed without moving the prism.
  double opened_ = 0;
  double time_ = 0;
  bool still_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> PrismBackdrop::createState() const { return base::make<PrismBackdropState>(); }

}  // namespace fx
