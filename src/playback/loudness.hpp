// Loudness levelling as values: the settings, the gain chosen for a track from its tags, the player volume that
// carries it, and the integrated loudness of decoded PCM after ITU-R BS.1770.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "kz_core/track.hpp"

namespace playback {

/// The loudness every levelled track is brought to, in LUFS.
inline constexpr double kReferenceLufs = -18.0;

struct LoudnessSettings {
  bool on = true;
  bool byAlbum = false;
  double preampDb = 0.0;
  bool preventClipping = true;

  /// The gain to apply after the clipping limit; none when levelling is off or the track has no gain.
  std::optional<double> levelDbFor(const kz::Track& track) const;
  /// The dB left below full scale after levelling, 0 or more.
  double headroomDbFor(const kz::Track& track) const;

  friend bool operator==(const LoudnessSettings&, const LoudnessSettings&) = default;
};

/// The player's volume for a user volume (0 to 1) and a level in dB: the player's scale is cubic in amplitude, so
/// the level enters as 10^(level / 60), capped at 2.
double engineVolume(std::optional<double> levelDb, double volume);
/// The level reached after that cap.
double appliedDb(double volume, double levelDb);

/// One measurement: integrated loudness (none for silence), the sample peak, and the gating blocks that counted.
struct MeasuredLoudness {
  std::optional<double> lufs;
  double peak = 0;
  std::optional<int> weight;

  friend bool operator==(const MeasuredLoudness&, const MeasuredLoudness&) = default;
};

/// One track's share in an album's loudness: its loudness, peak and weight (gated blocks, or tenths of seconds).
struct LoudnessPart {
  double lufs = 0;
  std::optional<double> peak;
  double weight = 0;
};

/// The album's loudness: the tracks' energies averaged by weight, and the largest peak; none when nothing weighs.
std::optional<MeasuredLoudness> albumLoudness(const std::vector<LoudnessPart>& parts);

/// The integrated loudness of 100 ms block powers: 400 ms gating blocks, absolute and relative gates.
std::pair<std::optional<double>, int> integratedLoudness(const std::vector<double>& blockPowers);

/// Measures a headerless PCM file of 16-bit stereo at 44.1 kHz. Throws std::runtime_error when it cannot be read.
MeasuredLoudness measureLoudness(const std::filesystem::path& pcm);

}  // namespace playback
