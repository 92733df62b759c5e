/*
 * Maps levels such as loudness, speed, depth and detail to brightness, size, counts and colour.
 * Most fades have one shape: subtract where the fade starts, divide by its width, then clamp or
 * smoothstep, so the two numbers in a formula are its start and its length. Colours are worked out
 * as fractions and become bytes only when packed.
 */
#include "ui/visualizer/tunnel_styling.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ui::visualizer {

namespace {

// Clamping comes first, so a brightness above 1 can't spill into the neighbouring byte when
// packed; 0.5 becomes 128.
std::uint32_t byte(double c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); }

}  // namespace

const Ink Ink::white{1, 1, 1, 1};

// Packing the result gives back the same number, since each byte survives the division by 255 and
// the rounding.
Ink Ink::of(std::uint32_t argb) {
  return {((argb >> 24) & 0xFF) / 255.0, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
          (argb & 0xFF) / 255.0};
}

std::uint32_t Ink::packed() const { return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b); }

// `t` isn't clamped here: values outside 0 to 1 run past the two colours, and alpha is blended
// too.
Ink lerp(const Ink& x, const Ink& y, double t) {
  return {x.a + (y.a - x.a) * t, x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t};
}

// Picks two channels by the sixth of the circle the hue falls in, then lifts all three by `m` to
// reach the lightness. Hue -30 at full saturation and lightness 0.5 wraps to 330 and gives red 1,
// green 0, blue 0.5.
Ink hsl(double hue, double saturation, double lightness, double alpha) {
  const double h = wrapped(hue, 360);
  const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
  const double x = chroma * (1 - std::abs(wrapped(h / 60, 2) - 1));
  const double m = lightness - chroma / 2;
  double r = 0, g = 0, b = 0;
  if (h < 60) {
    r = chroma, g = x;
  } else if (h < 120) {
    r = x, g = chroma;
  } else if (h < 180) {
    g = chroma, b = x;
  } else if (h < 240) {
    g = x, b = chroma;
  } else if (h < 300) {
    r = x, b = chroma;
  } else {
    r = chroma, b = x;
  }
  return {alpha, r + m, g + m, b + m};
}

// The inverse of hsl without the alpha. Greys have no hue and report 0; red 1 with blue 0.5 gives
// -0.5, wrapped to 5.5, so 330 degrees.
Hsl hslOf(const Ink& c) {
  const double hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
  const double chroma = hi - lo, lightness = (hi + lo) / 2;
  double hue = 0;
  if (chroma > 0) {
    if (hi == c.r)
      hue = 60 * wrapped((c.g - c.b) / chroma, 6);
    else if (hi == c.g)
      hue = 60 * ((c.b - c.r) / chroma + 2);
    else
      hue = 60 * ((c.r - c.g) / chroma + 4);
  }
  // Black and white would divide by zero here, so their saturation is set to 0.
  const double saturation = lightness == 1 || lightness == 0 ? 0 : chroma / (1 - std::abs(2 * lightness - 1));
  return {hue, std::clamp(saturation, 0.0, 1.0), lightness};
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double wrapped(double x, double k) {
  // fmod keeps the sign of x, so -30 by 360 gives -30 and needs one `k` added to become 330. `k`
  // must be positive.
  const double m = std::fmod(x, k);
  return m < 0 ? m + k : m;
}
double ease(double x) { return x * x * (3 - 2 * x); }
double smoothstep01(double x) { return ease(clamp01(x)); }

// No glow up to detail 0.3, all of it from 0.6.
double glowShare(double detail) { return smoothstep01((detail - 0.3) / 0.3); }
int vertsFor(double detail) { return detail > 0.66 ? 96 : detail > 0.33 ? 64 : 48; }
// Silence leaves `floor`, full loudness gives 1; a floor of 0.4 at loudness 0.5 gives 0.7.
double lineLevel(double loudness, double floor) { return floor + (1 - floor) * smoothstep01(loudness); }

double hazeFlash(double flash, double volume) { return clamp01(flash) * pulseBrightness(volume); }
double hazeRadius(double m) { return 0.85 * m; }
double leakLevel(double flash) { return clamp01(flash) * 0.45 + 0.85; }

Falloff fogFalloff(const Ink& colour, double strength) {
  static const std::vector<double> stops = {0.0, 0.12, 0.25, 0.4, 0.55, 0.7, 0.85, 1.0};
  Falloff f{.colours = {}, .stops = stops};
  f.colours.reserve(stops.size());
  // The curve would still be at about 3 percent at the last stop and show as a rim, so that stop
  // is forced to clear.
  for (double s : stops)
    f.colours.push_back(colour.withAlpha(s == 1.0 ? 0 : clamp01(std::exp(-3.4 * s * s) * strength)));
  return f;
}

const std::vector<FogLobe>& fogLobes() {
  static const std::vector<FogLobe> lobes = {{0.02, 0.03, 1.55, 1.15, 0.55, 0.17, Ink::of(0xFF5B34D6)},
                                             {0.34, 0.2, 0.7, 0.4, 0.95, 0.1, Ink::of(0xFF22B8AE)},
                                             {-0.2, 0.12, 1.05, 0.6, -0.4, 0.22, Ink::of(0xFFFF2E84)},
                                             {0.07, -0.06, 0.95, 0.52, 0.08, 0.5, Ink::of(0xFFFF6A00)},
                                             {0.0, 0.0, 0.42, 0.29, 0.12, 0.64, Ink::of(0xFFFFB21F)}};
  return lobes;
}

// Stars drop out by seed as detail falls, each fading over a band of 0.1 instead of popping.
// Detail 0.43 gives a limit of 0.665, so seed 0.7 is shown at 0.65.
double starShare(double seed, double detail) {
  const double c = std::clamp((detail - 0.2) / 0.46 * 0.67 + 0.33, 0.33, 1.0);
  return clamp01((c + 0.1 - seed) / 0.1);
}
double starsForLoudness(double seed, double loudness) {
  return clamp01((clamp01(loudness) * 0.8 + 0.2 + 0.08 - seed) / 0.08);
}
double starSize(double x) { return std::pow(clamp01(x), 0.6); }
// Near stars are opaque; from 0.85 outwards opacity depends on `r` alone, between 0.3 and 1.
double starOpacity(double far, double r) {
  return 1 - smoothstep01((far - 0.35) / 0.5) * (1 - (clamp01(r) * 0.7 + 0.3));
}
Ink starTint(const Ink& colour, double far) { return lerp(Ink::white, colour, std::pow(1 - clamp01(far), 1.2)); }
double glowSize(double x) { return clamp01(x) + 0.6; }

double speckPresence(double loudness, double a) { return smoothstep01((clamp01(loudness) * 0.75 + 0.31 - a) / 0.12); }
// At rest each speck with a twinkle up to 1 is kept; at full speed only those below 0.22 show at
// all.
double speckKeep(double twinkle, double fast) { return clamp01((1 - 0.88 * clamp01(fast) + 0.1 - twinkle) / 0.1); }
double speckSize(double loudness) { return clamp01(loudness) * 0.6 + 0.4; }

// Strengths up to 0.28 give nothing and 0.68 gives full brightness, so weak pulses stay invisible.
double pulseBrightness(double strength) { return smoothstep01((strength - 0.28) / 0.4); }
// Three ramps that follow on from each other: 1 up to speed 14, 2.5 at 25, 4 at 50 and 5.5 from
// 100.
double pulseThickness(double speed) {
  return 1 + 1.5 * smoothstep01((speed - 14) / 11) + 1.5 * smoothstep01((speed - 25) / 25) +
         1.5 * smoothstep01((speed - 50) / 50);
}

// Thins rings by powers of two: each halving of the gap removes the next set, odd indices first,
// then those divisible by 2 but not by 4. At half the minimum gap odd rings are gone and ring 6 is
// whole; at a quarter ring 6 is gone and ring 4 remains. In between they fade. `gap` must be above
// zero.
double ringShown(std::int64_t index, double gap, double minGap) {
  if (gap >= minGap) return 1;
  const auto magnitude = static_cast<std::uint64_t>(index < 0 ? -index : index);
  const int level = magnitude == 0 ? 20 : std::min(std::countr_zero(magnitude), 20);
  return clamp01(level - std::log2(minGap / gap) + 1);
}

// Full up to depth 1, half at 11 and none from 21.
double ringSplit(double pace, double depth) { return pace * 0.02 * smoothstep01(1 - (depth - 1) / 20); }

std::vector<std::pair<double, double>> motionBlurCopies(double x) {
  x = clamp01(x);
  if (x < 0.01) return {};
  std::vector<std::pair<double, double>> copies;
  copies.reserve(8);
  // Pairs of scale and weight, shrinking toward the centre and fading: at full blur from 0.984
  // with 0.28 down to 0.875 with 0.04.
  for (int i = 1; i <= 8; ++i) copies.emplace_back(1 - i * x / 64, 0.32 * x * (1 - i / 9.0));
  return copies;
}

Ink rainbowRingColour(std::int64_t i) {
  static const std::uint32_t colours[] = {0xFFFF3B3B, 0xFFFF9A2E, 0xFFFFE53B, 0xFF4CFF5E,
                                          0xFF39B8FF, 0xFF6A5CFF, 0xFFD45CFF};
  return Ink::of(colours[((i % 7) + 7) % 7]);
}

Ink channelOf(const Ink& colour, int channel) {
  // Rounding to whole bytes before the split lets the three parts add up to the same 8-bit colour.
  auto eight = [](double c) { return std::round(clamp01(c) * 255) / 255; };
  return {1, channel == 0 ? eight(colour.r) : 0, channel == 1 ? eight(colour.g) : 0,
          channel == 2 ? eight(colour.b) : 0};
}

// Bands are 15 degrees wide, so hue 100 is band 6. The remainder sends a hue that rounding has
// brought up to 360 back to band 0.
int strutHueBand(double hue) { return static_cast<int>(std::floor(wrapped(hue, 360) / 15)) % 24; }
// The hue opposite the band's middle: band 6 gives 277.5.
double strutHue(int band) { return wrapped(band * 15 + 7.5 + 180, 360); }
Ink rainbowBarColour(double hue, double travelled) { return hsl(wrapped(hue + 30 * travelled, 360), 1, 0.58); }

double solidVisibility(double age, double depth, double fog) {
  return std::pow(clamp01(fog), 0.6) * smoothstep01(age / 1.2) * smoothstep01((depth - 0.5) / 1.0);
}

// Squeezes 60 to 120 into 60 to 62 and 120 to 180 into 178 to 180. Saturation falls to 0 at 120
// from both sides, which hides the jump between the two ranges; 105 becomes 61.5 at half
// saturation.
std::pair<double, double> offGreen(double hue) {
  const double h = wrapped(hue, 360);
  if (h <= 60 || h >= 180) return {h, 1};
  if (h < 120) return {60 + (h - 60) / 30, 1 - smoothstep01((h - 90) / 30)};
  return {178 + (h - 120) / 30, 1 - smoothstep01((150 - h) / 30)};
}

}  // namespace ui::visualizer
