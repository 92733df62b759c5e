/*
 * Measures the loudness of decoded audio and turns gains into a player volume. Measuring filters
 * the samples, sums them into 100 ms powers and gates those into one LUFS figure; track figures
 * can then be merged into an album's. Separately, the settings choose a track or album gain, limit
 * it by the peak, and the volume functions convert the result to the engine's scale and back to
 * decibels.
 */
#include "playback/loudness.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace playback {
namespace {

constexpr int kRate = 44100;
constexpr int kBlockFrames = 4410;  // 100 ms
// On the engine's scale a volume of 2 is a boost of about 18.06 dB, since 60 * log10(2) = 18.06.
constexpr double kMaxEngineVolume = 2.0;

// A second-order filter section with coefficients already divided by a0. It remembers earlier
// samples in s1 and s2, so each channel and stage needs its own instance, fed in order.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double s1 = 0, s2 = 0;
  double run(double x) {
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

/// The two stages of the K-weighting filter for a sample rate, by the bilinear transform.
std::array<Biquad, 2> kWeighting(double rate) {
  const double shelfK = std::tan(5284.078578647628 / rate);
  const double vh = std::pow(10.0, 0.19999219269866736);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double shelfQ = 0.7071752369554196;
  const double shelfA0 = 1 + shelfK / shelfQ + shelfK * shelfK;
  Biquad shelf{(vh + vb * shelfK / shelfQ + shelfK * shelfK) / shelfA0, 2 * (shelfK * shelfK - vh) / shelfA0,
               (vh - vb * shelfK / shelfQ + shelfK * shelfK) / shelfA0, 2 * (shelfK * shelfK - 1) / shelfA0,
               (1 - shelfK / shelfQ + shelfK * shelfK) / shelfA0};
  const double passK = std::tan(119.8061151453059 / rate);
  const double passQ = 0.5003270373238773;
  const double passA0 = 1 + passK / passQ + passK * passK;
  // The numerator stays 1, -2, 1 without division by passA0, as in ITU-R BS.1770; the -0.691
  // offset in loudnessOf belongs to that scaling.
  Biquad pass{1, -2, 1, 2 * (passK * passK - 1) / passA0, (1 - passK / passQ + passK * passK) / passA0};
  return {shelf, pass};
}

// Needs a power above zero, since the logarithm of zero is minus infinity; callers check first.
double loudnessOf(double power) { return -0.691 + 10 * std::log10(power); }

struct Choice {
  double gain;
  std::optional<double> peak;
};

// The preferred kind of gain falls back to the other, and a missing peak is likewise borrowed from
// the other kind.
std::optional<Choice> chosen(const LoudnessSettings& settings, const kz::Track& track) {
  const auto& d = *track;
  if (settings.byAlbum) {
    if (d.albumGain) return Choice{*d.albumGain, d.albumPeak ? d.albumPeak : d.peak};
    if (d.gain) return Choice{*d.gain, d.peak ? d.peak : d.albumPeak};
  } else {
    if (d.gain) return Choice{*d.gain, d.peak ? d.peak : d.albumPeak};
    if (d.albumGain) return Choice{*d.albumGain, d.albumPeak ? d.albumPeak : d.peak};
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> LoudnessSettings::levelDbFor(const kz::Track& track) const {
  if (!on) return std::nullopt;
  const auto choice = chosen(*this, track);
  if (!choice) return std::nullopt;
  const double gain = choice->gain + preampDb;
  if (!preventClipping || !choice->peak || *choice->peak <= 0) return gain;
  // The peak sets a ceiling: a peak of 0.5 allows at most +6.02 dB, so a gain of +8 dB is cut to
  // that. A peak above 1 forces the level below zero.
  return std::min(gain, -20 * std::log10(*choice->peak));
}

double LoudnessSettings::headroomDbFor(const kz::Track& track) const {
  const double level = levelDbFor(track).value_or(0);
  const auto& d = *track;
  const bool albumChosen = on && d.albumGain && (byAlbum || !d.gain);
  const auto peak = albumChosen ? (d.albumPeak ? d.albumPeak : d.peak) : (d.peak ? d.peak : d.albumPeak);
  const double peakLevel = peak && *peak > 0 ? 20 * std::log10(*peak) : 0;
  return std::max(0.0, -(peakLevel + level));
}

double engineVolume(std::optional<double> levelDb, double volume) {
  volume = std::clamp(volume, 0.0, 1.0);
  if (!levelDb) return volume;
  // Dividing by 60 rather than 20 fits a cubic volume scale: -6 dB gives 0.794, whose cube is an
  // amplitude of about 0.5.
  return std::min(kMaxEngineVolume, volume * std::pow(10.0, *levelDb / 60));
}

double appliedDb(double volume, double levelDb) {
  volume = std::clamp(volume, 0.0, 1.0);
  // At zero volume the ratio below would divide by zero, so the wanted level is returned.
  // Otherwise +24 dB yields only 18.06 dB at full volume, where the ceiling cuts in, but all 24 dB
  // at volume 0.5.
  if (volume <= 0) return levelDb;
  return 60 * std::log10(engineVolume(levelDb, volume) / volume);
}

std::optional<MeasuredLoudness> albumLoudness(const std::vector<LoudnessPart>& parts) {
  double energy = 0;
  double total = 0;
  double peak = 0;
  for (const auto& part : parts) {
    if (part.weight <= 0) continue;
    // Averages energy, not decibels: equal weights at -10 and -20 LUFS give about -12.6, not -15.
    energy += part.weight * std::pow(10.0, part.lufs / 10);
    total += part.weight;
    if (part.peak) peak = std::max(peak, *part.peak);
  }
  if (total <= 0) return std::nullopt;
  return MeasuredLoudness{10 * std::log10(energy / total), std::min(peak, 1.0), std::nullopt};
}

// Each gating block is the mean of four neighbouring 100 ms powers, so blocks span 400 ms and
// overlap by three quarters. Fewer than four powers, or nothing above -70 LUFS, gives no loudness
// and a count of 0.
std::pair<std::optional<double>, int> integratedLoudness(const std::vector<double>& powers) {
  std::vector<double> gated;
  for (std::size_t i = 0; i + 4 <= powers.size(); ++i) {
    const double power = (powers[i] + powers[i + 1] + powers[i + 2] + powers[i + 3]) / 4;
    if (power > 0 && loudnessOf(power) > -70) gated.push_back(power);
  }
  if (gated.empty()) return {std::nullopt, 0};
  double sum = 0;
  for (double p : gated) sum += p;
  // The second gate lies 10 below the mean of what passed the first. With as many blocks at -20 as
  // at -50, the mean is about -23, the threshold -33, and the quiet half drops out, leaving -20.
  const double threshold = loudnessOf(sum / static_cast<double>(gated.size())) - 10;
  double kept = 0;
  int count = 0;
  for (double p : gated) {
    if (loudnessOf(p) > threshold) {
      kept += p;
      ++count;
    }
  }
  if (count == 0) return {std::nullopt, 0};
  return {loudnessOf(kept / count), count};
}

// Expects headerless 16-bit little-endian stereo at 44100 Hz, four bytes a frame; another format
// would be misread without an error. Throws when the file cannot be opened.
MeasuredLoudness measureLoudness(const std::filesystem::path& pcm) {
  std::ifstream in(pcm, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + pcm.string());
  auto left = kWeighting(kRate);
  // Copied before any sample runs, so both channels start with cleared filter memory and then keep
  // their own.
  auto right = left;
  std::vector<char> chunk(kBlockFrames * 4);
  std::vector<double> powers;
  double sum = 0;
  double peak = 0;
  int frames = 0;
  while (true) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = in.gcount();
    if (got < 4) break;
    for (std::streamsize at = 0; at + 4 <= got; at += 4) {
      const auto sample = [&](std::streamsize offset) {
        const auto low = static_cast<unsigned char>(chunk[at + offset]);
        const auto high = static_cast<unsigned char>(chunk[at + offset + 1]);
        return static_cast<std::int16_t>(low | (high << 8)) / 32768.0;
      };
      const double l = sample(0);
      const double r = sample(2);
      peak = std::max({peak, std::abs(l), std::abs(r)});
      const double wl = left[1].run(left[0].run(l));
      const double wr = right[1].run(right[0].run(r));
      // Channel energies are added, not averaged, as the standard weighs left and right at 1 each.
      sum += wl * wl + wr * wr;
      if (++frames == kBlockFrames) {
        powers.push_back(sum / kBlockFrames);
        sum = 0;
        frames = 0;
      }
    }
    if (got < static_cast<std::streamsize>(chunk.size())) break;
  }
  // A last block shorter than 100 ms never reaches the powers, though its samples still count
  // towards the peak.
  const auto [lufs, blocks] = integratedLoudness(powers);
  return MeasuredLoudness{lufs, std::min(peak, 1.0), blocks};
}

}  // namespace playback
