/*
 * Draws a wave and eight stroked letters as functions of a time in seconds, and runs a view that
 * plays that time once. LockState's clock goes from 0 to 1 and triggers the repaints; its value
 * times kIntro is the t that paintLockup passes to waveAt and letterAt. Both work from t alone, so
 * a frame needs nothing from the one before. Geometry is in design units, which paintLockup scales
 * to the height asked for.
 */
#include "ui/fx/lockup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "view/animation.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"

namespace fx {

using view::Color;

namespace {

constexpr double kDrawIn = 1.92;
constexpr double kWaveWidth = 11;
constexpr double kLetterStroke = 3.8;
constexpr double kCapTop = 21, kBaseline = 39;
constexpr Color kInk = 0xFFF3EEFF;

struct WaveStop {
  double at = 0;
  Color color;
};
constexpr std::array<WaveStop, 4> kWaveStops = {
    {{0, 0xFFFFB199}, {0.35, 0xFFFF4F9A}, {0.68, 0xFFB44BFF}, {1, 0xFF8B5CFF}}};

// Maps x from 1.5 to 118.5, the wave's points from 7 to 113 plus half the 11-unit stroke at each
// end, to u from 0 to 1. The stops must rise strictly, since the gap between two is a divisor. x
// 60 gives u 0.5, which is 0.15 / 0.33 or about 45% of the way from the second stop to the third.
Color waveColorAt(double x) {
  const double u = std::clamp((x - 1.5) / (118.5 - 1.5), 0.0, 1.0);
  for (std::size_t i = 1; i < kWaveStops.size(); ++i) {
    if (u <= kWaveStops[i].at) {
      const auto& a = kWaveStops[i - 1];
      const auto& b = kWaveStops[i];
      return Color::lerp(a.color, b.color, (u - a.at) / (b.at - a.at));
    }
  }
  return kWaveStops.back().color;
}

/// The wordmark's letters as centre lines stroked 3.8 units wide and cut to the cap band (21 to 39): geometric
/// capitals with flat tops and feet. One entry per letter, in reading order, each at its own place.
struct Letter {
  double x;
  const char* path;
};
constexpr double kAdvance = 32.5;
constexpr std::array<Letter, 8> kLetters = {{
    {136.5 + 0 * kAdvance, "M1.7 19V41M14.2 19.6 1.7 31.4M6.2 27.3 15.2 41"},  // K
    {136.5 + 1 * kAdvance, "M1.7 19V41M0 22.7H12.4M0 30H11.2M0 37.3H12.6"},    // E
    {136.5 + 2 * kAdvance,
     "M12.6 25.1C11.7 23.4 10 22.7 7.1 22.7 3.9 22.7 2 24.2 2 26.4 2 28.9 4.3 29.5 7.2 30.1 10.4 30.7 12.3 31.6 12.3 "
     "34 12.3 36.1 10.3 37.3 7 37.3 4 37.3 2.1 36.4 1.2 34.4"},  // S
    {136.5 + 3 * kAdvance, "M0 22.7H14.4M7.2 19V41"},            // T
    {136.5 + 4 * kAdvance,
     "M1.7 19V41M0 22.7H7.9C11 22.7 12.6 24.4 12.6 26.7 12.6 29 11 30.6 7.9 30.6H1.7M7.4 30.6 13.6 41"},  // R
    {136.5 + 5 * kAdvance, "M1.7 19V31.3C1.7 35.3 3.9 37.3 7.2 37.3 10.5 37.3 12.7 35.3 12.7 31.3V19"},   // U
    {136.5 + 6 * kAdvance, "M1.7 41V19M12.7 19V41M1.7 20.2 12.7 37.8"},                                   // N
    {136.5 + 7 * kAdvance, "M1.7 19V41M0 22.7H12.4M0 30H11.2M0 37.3H12.6"},                               // E
}};

const std::array<view::Path, 8>& letterPaths() {
  static const std::array<view::Path, 8> paths = [] {
    std::array<view::Path, 8> out;
    for (std::size_t i = 0; i < kLetters.size(); ++i)
      out[i] = view::Path::svg(kLetters[i].path).transformed(view::Matrix::translation(kLetters[i].x, 0));
    return out;
  }();
  return paths;
}

const view::Curve& settle() {
  static const view::Curve curve = view::curves::bezier(0.16, 1.0, 0.3, 1.0);
  return curve;
}

}  // namespace

// The angle runs through 0.8c + 1.2c² turns, two in all, so the swings get narrower to the right.
// The 0.32 sine term skews the cosine on the left; m's smoothstep fades it out between c 0.38 and
// 0.72, leaving a plain cosine beyond.
view::Path kzWave(double amplitude, double phase) {
  view::Path path;
  for (int i = 0; i <= 160; ++i) {
    const double c = i / 160.0;
    const double x = 7 + 106 * c;
    const double m = std::clamp((c - 0.38) / 0.34, 0.0, 1.0);
    const double theta = (0.8 * c + 1.2 * c * c) * 2 * std::numbers::pi + phase;
    const double y = 30 - amplitude * std::cos(theta + (1 - m * m * (3 - 2 * m)) * 0.32 * std::sin(theta));
    if (i == 0)
      path.moveTo({x, y});
    else
      path.lineTo({x, y});
  }
  return path;
}

// While drawing in, k falls from 1 to 0 as a cube: the amplitude grows from 5.1 to 17 and the
// phase runs down to 0, fastest at the start. At t 0.96, k is 0.125, the amplitude about 15.5 and
// the phase about 1.77. This ends in the held state {1, 17, 0}, so there is no jump.
WaveState waveAt(double t, double exitStart) {
  if (t < kDrawIn) {
    const double g = std::clamp(t / kDrawIn, 0.0, 1.0), k = std::pow(1 - g, 3);
    return {std::clamp(t / 0.32, 0.0, 1.0), ((1 - k) * 0.7 + 0.3) * 17, k * 14.137166941154069};
  }
  if (t < exitStart) return {1, 17, 0};
  // Opacity holds for 0.768 s of the exit and then falls over 0.384 s, reaching 0 just as
  // amplitude and phase finish at 1.152 s.
  const double g = std::clamp((t - exitStart) / 1.152, 0.0, 1.0), k = std::pow(g, 2.2);
  return {1 - std::clamp((t - exitStart - 0.768) / 0.384, 0.0, 1.0), (1 - k) * 17, -10.995574287564276 * k};
}

// The last letter, index 7, runs from 1.194 to 2.344 s, inside the 2.47 s intro. The curve is
// skipped at both ends, so a waiting letter is exactly 0 and a settled one exactly 1.
double letterAt(double t, int index) {
  const double o = std::clamp((t - 0.9 - 0.042 * index) / 1.15, 0.0, 1.0);
  return o > 0 && o < 1 ? settle()(o) : o;
}

void paintLockup(view::Canvas& canvas, double height, double t) {
  const double unit = height / (KestruneLock::kBottom - KestruneLock::kTop);
  canvas.save();
  canvas.scale(unit, unit);
  canvas.translate(-KestruneLock::kLeft, -KestruneLock::kTop);

  // With an infinite exit start the wave stays in its hold once drawn.
  const WaveState wave = waveAt(t, std::numeric_limits<double>::infinity());
  if (wave.opacity > 0) {
    // The gradient runs along x: each short piece of the wave takes the colour at its middle, all composed at
    // once so that the round joins never show through one another.
    const view::Path path = kzWave(wave.amplitude, wave.phase);
    const auto& steps = path.steps();
    canvas.beginGroup();
    for (std::size_t i = 1; i < steps.size(); ++i) {
      const view::Point a = steps[i - 1].a, b = steps[i].a;
      canvas.strokePath(view::Path().moveTo(a).lineTo(b), {.width = kWaveWidth,
                                                           .color = waveColorAt((a.x + b.x) / 2),
                                                           .cap = view::LineCap::round,
                                                           .join = view::LineJoin::round});
    }
    canvas.endGroup(wave.opacity);
  }

  const auto& letters = letterPaths();
  for (int i = 0; i < static_cast<int>(letters.size()); ++i) {
    const double o = letterAt(t, i);
    if (o <= 0) continue;
    const double blur = 24 * 0.066 * (1 - o);
    canvas.beginGroup();
    canvas.save();
    canvas.translate(-24 * 0.32 * (1 - o), 0);
    // Stems run from 19 to 41, so the cut at 21 and 39 gives them flat ends. The clip is undone
    // before the blur, which may then spread past the band.
    canvas.clipRect({0, kCapTop, 400, kBaseline - kCapTop});
    canvas.strokePath(letters[static_cast<std::size_t>(i)], {.width = kLetterStroke, .color = kInk});
    canvas.restore();
    if (blur > 0.01) {
      // The restore also dropped the slide's shift, so the bounds get it again here.
      const view::Rect around = letters[static_cast<std::size_t>(i)].bounds().inflated(6);
      canvas.blurBehind(around.translated({-24 * 0.32 * (1 - o), 0}), blur / 2 * unit);
    }
    canvas.endGroup(o);
  }
  canvas.restore();
}

namespace {

class LockState final : public view::State<KestruneLock> {
 protected:
  void init() override {
    // The animate flag is read only in init: without it the clock starts at its end and is not
    // run. The status handler reads view() when it fires, and so calls the onDrawn the view has by
    // then.
    clock_ = std::make_shared<view::Animation>(context(), base::Duration(2470), view().animate ? 0.0 : 1.0);
    done_ = clock_->onStatus([this](view::Animation::Status s) {
      if (s == view::Animation::Status::completed && view().onDrawn) view().onDrawn();
    });
    if (view().animate) clock_->forward();
  }
  void dispose() override {
    done_.reset();
    clock_.reset();
  }
  view::View build(view::Context&) override {
    const double h = view().height;
    return view::Semantics{.role = view::Role::image,
                           .label = "Kestrune",
                           .child = view::CustomPaint{.painter =
                                                          [clock = clock_, h](view::Canvas& canvas, view::Size) {
                                                            paintLockup(canvas, h,
                                                                        clock->value() * KestruneLock::kIntro);
                                                          },
                                                      .repaint = clock_,
                                                      .size = view::Size{KestruneLock::widthFor(h), h}}};
  }

 private:
  std::shared_ptr<view::Animation> clock_;
  base::Subscription done_;
};

}  // namespace

std::shared_ptr<view::StateBase> KestruneLock::createState() const { return base::make<LockState>(); }

}  // namespace fx
