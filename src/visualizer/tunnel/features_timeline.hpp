// How the tunnel reads the playing track: the few questions it asks of a track's analysis (band energies, the overall
// level, beats, the tempo grid, how far the analysis reaches). The view wraps the playing track's features in one
// timeline and makes a new one whenever those features change; every cache of the scene compares timelines by
// identity.
#pragma once

#include <vector>

namespace visualizer::tunnel {

/// The beat grid of a track as the tunnel reads it.
struct BeatGrid {
  double bpm = 0;
  double confidence = 0;      ///< the bpm is trusted from 0.2 on
  std::vector<double> beats;  ///< beat times in seconds, ascending
  int downbeat = 0;           ///< which beat index, counted modulo 4, starts a bar
  bool locked = false;        ///< whether the grid fits the track well enough to place things on its beats
};

class FeaturesTimeline {
 public:
  virtual ~FeaturesTimeline() = default;

  /// Whether track time t (seconds) lies within the analysed part.
  virtual bool covers(double t) const = 0;
  /// Energy 0..1 of band i (0 to 15, low to high) at t; 0 outside the analysed part.
  virtual double band(int i, double t) const = 0;
  /// The full-band level 0..1 at t; 0 outside the analysed part.
  virtual double level(double t) const = 0;
  /// The largest strength among the beats after a up to b, or 0 when there is none.
  virtual double beat(double a, double b) const = 0;
  /// The tempo grid, or null when none was found.
  virtual const BeatGrid* grid() const = 0;
};

}  // namespace visualizer::tunnel
