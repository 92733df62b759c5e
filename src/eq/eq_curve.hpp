// The equalizer's filter mathematics, shared by every curve, meter, preview and decision: the frequency grid, the
// biquad sections of each band shape, band responses with their cache, the curve model the plot draws, the band a
// solo plays, the graphic band sets, the automatic preamp's peak search and the loudness change of a curve.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "eq/eq_band.hpp"
#include "eq/eq_profile.hpp"

namespace eq {

/// The 160 grid frequencies, 20 × 1000^(i/159) Hz: 20 Hz to 20 kHz evenly spaced on a log axis.
const std::vector<double>& curveGrid();

/// A response: one dB value per frequency asked for (per grid frequency, in grid order, for grid responses).
using EqResponse = std::vector<double>;
using EqResponsePtr = std::shared_ptr<const EqResponse>;

/// One biquad section: b0, b1, b2, a0, a1, a2, not normalised.
using EqSection = std::array<double, 6>;

/// The rate at which curves are drawn and measured.
inline constexpr double kCurveRate = 48000;

/// The cascade of second-order sections of a cut of this slope: the pole-pair Qs of the Butterworth filter of that
/// order; an unknown slope counts as 24.
std::span<const double> cutSectionQs(int slope);

/// The band's sections at sample rate `rate`, acting in series; the chain plays the same filters.
std::vector<EqSection> sections(const EqBand& band, double rate);
/// A section's gain in dB at `freq`, evaluated at 48 kHz; −120 at the lowest.
double magnitudeDb(const EqSection& section, double freq);
/// The band's gain in dB at each frequency: zeros when it is off or carries a gain of less than 0.001 dB.
EqResponse bandResponse(const EqBand& band, std::span<const double> freqs);
/// The band's grid response, through the cache of the 512 most recently used bands.
EqResponsePtr bandResponseOnGrid(const EqBand& band);
/// The summed response of the bands; from the cache when `freqs` is `curveGrid` itself.
EqResponse bandsResponse(std::span<const EqBand> bands, std::span<const double> freqs);

/// What the plot draws, all on the grid.
struct EqCurveModel {
  std::optional<EqBands> preset;  ///< the preset layer's bands while the correction is edited
  EqBands bands;                  ///< the edited layer's bands
  EqCorrectionPtr correction;
  std::vector<EqResponsePtr> curves;  ///< one per band of `bands`
  EqResponse sum;                     ///< the bands of `bands` on both channels
  std::optional<EqResponse> other;    ///< the layer not being edited
  EqResponse total;                   ///< what both channels hear

  /// The model of these inputs; the last model again when called with the same inputs.
  static std::shared_ptr<const EqCurveModel> of(const EqBands& bands, const EqCorrectionPtr& correction,
                                                const std::optional<EqBands>& preset = std::nullopt);
  /// The grid response of the band a solo of `band` plays.
  static EqResponsePtr soloResponse(const EqBand& band);
};

/// The plot's repaint key: equal when the same model object is drawn the same way.
struct EqCurveScene {
  std::shared_ptr<const EqCurveModel> model;
  int scale = 12;
  bool points = true;
  bool live = true;
  std::optional<int> selected;
  std::optional<int> solo;
  bool bypass = false;
  bool active = true;

  friend bool operator==(const EqCurveScene&, const EqCurveScene&) = default;
};

struct EqCurveSceneHash {
  std::size_t operator()(const EqCurveScene& scene) const;
};

/// The band that soloing `band` plays: a band-pass at its frequency, with its q for a bell, band-pass or notch,
/// else q 0.7.
EqBand soloBand(const EqBand& band);

/// The graphic set of 10, 15 or 31 bells, with the given gains where given; throws std::invalid_argument for any
/// other count.
EqBands graphicBands(int count, std::span<const double> gains = {});
/// The graphic set that follows the curve of the bands on both channels, rounded to tenths and held to ±12 dB.
EqBands graphicFromCurve(std::span<const EqBand> bands, int count);
/// Whether the bands are that graphic set exactly, gains aside.
bool isGraphicSet(std::span<const EqBand> bands, int count);

/// The automatic preamp in dB (never above 0): minus the curve's highest boost, found on the grid and at every
/// boosting band's own frequency.
double autoPreampDb(std::span<const EqBand> bands, std::span<const EqBand> correction = {});
/// The weighted change in loudness the curve makes, in dB; a band on one channel counts half.
double loudnessChangeDb(std::span<const EqBand> bands, std::span<const EqBand> correction = {});

}  // namespace eq
