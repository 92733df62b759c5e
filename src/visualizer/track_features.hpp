// A track's analysis at 100 frames a second: per 10 ms a bass level, a full-band level, a beat strength and 16 band
// levels, the track's level range and, once estimated, its tempo grid. Filled chunk by chunk while an analysis runs,
// or decoded whole from its cache file. UI thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "visualizer/tempo.hpp"

namespace visualizer {

/// Bands per frame.
inline constexpr int kBands = 16;
/// Frames per second.
inline constexpr int kFrameRate = 100;

/// A level in dB as its stored byte: 0.4 dB steps from −102 dB, clamped to 0..255.
std::uint8_t levelByte(double db);
/// The dB a level byte stands for.
inline double levelDb(std::uint8_t byte) { return 0.4 * byte - 102.0; }
/// Rounds halves away from zero, as every stored value of the analysis is rounded.
inline double roundHalfAway(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

/// What an analysis sends while it runs: the frames that became ready since its last chunk.
struct FeatureChunk {
  std::vector<std::uint8_t> bass;
  std::vector<std::uint8_t> full;
  std::vector<std::uint8_t> beats;
  /// 16 a frame, frame after frame.
  std::vector<std::uint8_t> bands;
  double floor = -60;
  double ceiling = -10;
  double peak = -10;
  /// The last chunk of an analysis that reached the end of the track.
  bool end = false;
  /// Beats found for frames that earlier chunks carried: (frame, strength).
  std::vector<std::pair<std::int64_t, std::uint8_t>> lateBeats;

  std::size_t frames() const { return bass.size(); }
};

class TrackFeatures {
 public:
  TrackFeatures();

  void append(const FeatureChunk& chunk);

  /// The features file of what is held now: a 16-byte header and the four arrays, 16 + 19 n bytes.
  std::string encode() const;
  /// Complete features from a features file; nothing when the bytes are not one.
  static std::optional<TrackFeatures> decode(std::string_view bytes);

  /// Whether time `t` (seconds) lies inside what is analysed: t ≥ 0 and 100 t < n − 1.
  bool covers(double t) const;
  /// Energy of band `i` (0..15) at `t` in 0..1: 1 at 6 dB below the loudest full-band level, 0 at 54 dB below.
  double band(int i, double t) const;
  /// The overall level at `t` in 0..1.
  double level(double t) const;
  double bandAt(std::size_t frame, int i) const;
  double levelAt(std::size_t frame) const;
  /// The beats of the frames after the one of `a` up to the one of `b`, as (seconds, strength 0..1).
  std::vector<std::pair<double, double>> beatsBetween(double a, double b) const;

  std::size_t frames() const { return bass_.size(); }
  std::span<const std::uint8_t> bass() const { return bass_; }
  std::span<const std::uint8_t> full() const { return full_; }
  std::span<const std::uint8_t> beats() const { return beats_; }
  std::span<const std::uint8_t> bands() const { return bands_; }
  bool complete() const { return complete_; }
  double floor() const { return floor_; }
  double ceiling() const { return ceiling_; }
  double peak() const { return peak_; }

  /// The tempo grid, once estimated (and still none when no grid could be found).
  std::optional<TempoGrid> tempo;
  /// Whether the estimate has been started for these features, so that it runs once.
  bool tempoAsked = false;

 private:
  /// The per-frame value `of` blended linearly at time `t`; nothing outside the analysed frames.
  template <class F>
  std::optional<double> sample(double t, F of) const;

  std::vector<std::uint8_t> bass_;
  std::vector<std::uint8_t> full_;
  std::vector<std::uint8_t> beats_;
  std::vector<std::uint8_t> bands_;
  bool complete_ = false;
  double floor_ = -60;
  double ceiling_ = -10;
  double peak_ = -10;
};

}  // namespace visualizer
