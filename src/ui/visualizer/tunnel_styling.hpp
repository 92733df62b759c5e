// How bright, how large, how many and in which colour the tunnel painter draws things: small pure functions of the
// scene's levels, and the colour values they work in. Any thread; nothing here keeps state.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "view/color.hpp"

namespace ui::visualizer {

/// A colour of four components from 0 to 1, not premultiplied.
struct Ink {
  double a = 1, r = 0, g = 0, b = 0;

  static Ink of(std::uint32_t argb);
  static const Ink white;
  Ink withAlpha(double alpha) const { return {alpha, r, g, b}; }
  /// 8 bits a component (each × 255, rounded) as 0xAARRGGBB.
  std::uint32_t packed() const;
  view::Color colour() const { return {packed()}; }
  friend bool operator==(const Ink&, const Ink&) = default;
};

/// All four components `t` of the way from `x` to `y`.
Ink lerp(const Ink& x, const Ink& y, double t);
/// The standard HSL model: hue in degrees (any value), saturation and lightness 0 to 1.
Ink hsl(double hue, double saturation, double lightness, double alpha = 1);
struct Hsl {
  double hue = 0, saturation = 0, lightness = 0;
};
Hsl hslOf(const Ink& c);

double clamp01(double x);
/// The non-negative remainder of x by k: in [0, k) also for negative x.
double wrapped(double x, double k);
/// Smoothstep of x clamped to 0..1.
double smoothstep01(double x);
/// x² (3 − 2x) of a value the caller has already clamped.
double ease(double x);

// Level of detail and overall levels.
double glowShare(double detail);
int vertsFor(double detail);
double lineLevel(double loudness, double floor);

// Backdrop haze and fog.
double hazeFlash(double flash, double volume);
double hazeRadius(double m);
double leakLevel(double flash);
struct Falloff {
  std::vector<Ink> colours;
  std::vector<double> stops;
};
/// Eight gradient stops of `colour` fading out as exp(−3.4 s²), scaled by `strength`; the last stop is clear.
Falloff fogFalloff(const Ink& colour, double strength);
struct FogLobe {
  double x = 0, y = 0, sx = 0, sy = 0, rot = 0, strength = 0;
  Ink colour;
};
const std::vector<FogLobe>& fogLobes();

// Stars.
double starShare(double seed, double detail);
double starsForLoudness(double seed, double loudness);
double starSize(double x);
double starOpacity(double far, double r);
Ink starTint(const Ink& colour, double far);
double glowSize(double x);

// Specks.
double speckPresence(double loudness, double a);
double speckKeep(double twinkle, double fast);
double speckSize(double loudness);

// Travel pulses.
double pulseBrightness(double strength);
double pulseThickness(double speed);

// Rings.
double ringShown(std::int64_t index, double gap, double minGap);
double ringSplit(double pace, double depth);
std::vector<std::pair<double, double>> motionBlurCopies(double x);
Ink rainbowRingColour(std::int64_t i);
/// Only the red (0), green (1) or blue (2) of a colour, opaque.
Ink channelOf(const Ink& colour, int channel);

// Rails and rainbow bars.
int strutHueBand(double hue);
double strutHue(int band);
Ink rainbowBarColour(double hue, double travelled);

// Solids and colour.
double solidVisibility(double age, double depth, double fog);
/// A hue moved off the greens, and the factor its saturation takes.
std::pair<double, double> offGreen(double hue);

}  // namespace ui::visualizer
