// How the tunnel reads the playing track. The view wraps the playing track's features in one timeline and makes a
// new one whenever those features change identity (another track, or the analysis arriving); every cache of the
// scene compares timelines by identity and starts afresh when they differ.
#pragma once

#include <memory>

#include "visualizer/track_features.hpp"

namespace visualizer::tunnel {

class FeaturesTimeline {
 public:
  explicit FeaturesTimeline(std::shared_ptr<const TrackFeatures> of) : features(std::move(of)) {}

  /// Whether track time t (seconds) lies within the analysed part.
  bool covers(double t) const { return features->covers(t); }
  /// Energy 0..1 of band i (0 to 15, low to high) at t; 0 outside the analysed part.
  double band(int i, double t) const { return features->band(i, t); }
  /// The full-band level 0..1 at t; 0 outside the analysed part.
  double level(double t) const { return features->level(t); }
  /// The largest strength among the beats after a up to b, or 0 when there is none.
  double beat(double a, double b) const;
  /// The tempo grid, or null while none was found; read afresh every time, as it may come after the features.
  const TempoGrid* grid() const { return features->tempo ? &*features->tempo : nullptr; }

  const std::shared_ptr<const TrackFeatures> features;
};

}  // namespace visualizer::tunnel
