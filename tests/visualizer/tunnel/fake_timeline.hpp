// Track features written out frame by frame, 100 frames a second, for driving the tunnel scene in tests.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "visualizer/track_features.hpp"
#include "visualizer/tunnel/features_timeline.hpp"

namespace visualizer::tunnel::testing {

/// The level byte that reads as `value` (0..1) for a band at the features' peak of −10 dB.
inline std::uint8_t bandByte(double value) { return static_cast<std::uint8_t>(std::lround(120 * value + 95)); }
/// The level byte that reads as `value` for the full-band level at that peak.
inline std::uint8_t levelByte(double value) { return static_cast<std::uint8_t>(std::lround(90 * value + 140)); }

/// `frames` frames whose low bands (0 to 3) read low(t) and whose other bands and level read `rest`, with a beat of
/// strength 0.9 at every time of `beats`; `grid` becomes the tempo grid when given.
inline std::shared_ptr<FeaturesTimeline> timelineOf(int frames, const std::function<double(double)>& low,
                                                    const std::vector<double>& beats = {},
                                                    std::optional<TempoGrid> grid = std::nullopt, double rest = 0.5) {
  FeatureChunk chunk;
  chunk.peak = -10;
  chunk.end = true;
  for (int k = 0; k < frames; ++k) {
    chunk.bass.push_back(bandByte(low(k / 100.0)));
    chunk.full.push_back(levelByte(rest));
    chunk.beats.push_back(0);
    for (int i = 0; i < 16; ++i) chunk.bands.push_back(bandByte(i < 4 ? low(k / 100.0) : rest));
  }
  for (double t : beats) {
    auto k = static_cast<std::size_t>(std::lround(t * 100));
    if (k < chunk.beats.size()) chunk.beats[k] = 230;
  }
  auto features = std::make_shared<TrackFeatures>();
  features->append(chunk);
  features->tempo = std::move(grid);
  return std::make_shared<FeaturesTimeline>(features);
}

/// A grid of these beats at `bpm`, locked or not.
inline TempoGrid gridOf(double bpm, std::vector<double> beats, bool locked) {
  TempoGrid grid;
  grid.bpm = bpm;
  grid.confidence = 0.9;
  grid.beats = std::move(beats);
  grid.hitRate = locked ? 0.9 : 0.2;
  grid.contrast = 0.5;
  return grid;
}

/// Beat times every 60 / bpm seconds from `first` up to `until`.
inline std::vector<double> beatTimes(double bpm, double first, double until) {
  std::vector<double> times;
  for (int i = 0; first + i * 60 / bpm <= until; ++i) times.push_back(first + i * 60 / bpm);
  return times;
}

/// Low bands that kick on every beat of a 120 bpm grid starting at 0.25 s.
inline double kick(double t) {
  double phase = std::fmod(t - 0.25 + 100, 0.5);
  return phase < 0.12 ? 0.95 : 0.55;
}

}  // namespace visualizer::tunnel::testing
