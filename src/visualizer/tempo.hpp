// The tempo of a whole analysed track and a grid of beat times laid over it, with the measures that tell whether
// the grid can be trusted. A pure function of the track's level series, run on a worker.
#pragma once

#include <optional>
#include <vector>

namespace visualizer {

class TrackFeatures;

/// The level series the estimate works on, in dB, one value per 10 ms frame.
struct TempoInput {
  std::vector<double> low;   // the bass level
  std::vector<double> full;  // the full-band level
  std::vector<double> high;  // the mean of bands 13 to 15
  std::vector<double> mid;   // the mean of bands 10 to 14

  /// A copy of the features' series (cheap; on the UI thread).
  static TempoInput of(const TrackFeatures& features);
  std::size_t frames() const { return low.size(); }
};

/// The best tempo of the coarse search and how clearly it won.
struct CoarseTempo {
  double bpm = 0;
  /// The best score less the median score.
  double margin = 0;
  double best = 0;
  /// The onset curve's normalised autocorrelation, lags 0 to 802.
  std::vector<double> autocorrelation;
};

struct TempoGrid {
  /// Rounded to 0.1.
  double bpm = 0;
  /// How clearly the coarse search found the tempo, 0..1.
  double confidence = 0;
  /// Beat times in seconds, ascending.
  std::vector<double> beats;
  /// Which of every four beats is the strongest, counted from the first.
  int barPhase = 0;
  /// The share of grid beats that land on a strong kick.
  double hitRate = 0;
  /// On-beat against off-beat strength at the beats (−1..1).
  double contrast = 0;
  /// The same at the grid's predicted positions, before they were pulled to the kicks.
  double gridContrast = 0;
  /// The best grid contrast among four nearby tempos; 0 when not measured.
  double rival = 0;

  /// Whether the grid can be trusted to fire effects on its beats.
  bool locked() const;
};

std::optional<CoarseTempo> coarseTempo(const TempoInput& input);
std::optional<TempoGrid> estimateTempo(const TempoInput& input);

}  // namespace visualizer
