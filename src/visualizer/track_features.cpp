/*
 * Joins analysis chunks into four parallel byte arrays, writes them to and reads them from the
 * features file, and answers questions about a time by blending neighbouring frames. A decoded
 * file goes through the same append as a running analysis, as one chunk with its end flag set. The
 * arrays stay in step only if a chunk brings one bass, full and beat byte and 16 band bytes per
 * frame, since the frame count is taken from the bass array alone.
 */
#include "visualizer/track_features.hpp"

#include <algorithm>
#include <cstring>

namespace visualizer {
namespace {

constexpr std::string_view kMagic = "KZA1";
// 4 bytes of magic, 4 of frame count, three 2-byte levels and a 2-byte band count.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kReserve = 4096;

void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t getLe(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

/// A dB value in hundredths as a signed 16-bit field.
std::int16_t hundredths(double db) {
  return static_cast<std::int16_t>(std::clamp(roundHalfAway(db * 100), -32768.0, 32767.0));
}

std::vector<std::uint8_t> section(std::string_view bytes, std::size_t at, std::size_t count) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
  return {data, data + count};
}

}  // namespace

std::uint8_t levelByte(double db) {
  // −60 dB becomes (−60 + 102) / 0.4 = 105, which levelDb turns back into −60. The clamp comes
  // before the cast because converting an out-of-range double to an integer is undefined.
  return static_cast<std::uint8_t>(std::clamp(roundHalfAway((db + 102.0) / 0.4), 0.0, 255.0));
}

TrackFeatures::TrackFeatures() {
  bass_.reserve(kReserve);
  full_.reserve(kReserve);
  beats_.reserve(kReserve);
  bands_.reserve(kReserve);
}

void TrackFeatures::append(const FeatureChunk& chunk) {
  bass_.insert(bass_.end(), chunk.bass.begin(), chunk.bass.end());
  full_.insert(full_.end(), chunk.full.begin(), chunk.full.end());
  beats_.insert(beats_.end(), chunk.beats.begin(), chunk.beats.end());
  bands_.insert(bands_.end(), chunk.bands.begin(), chunk.bands.end());
  // Runs after the inserts, so that a late beat may also name a frame of this very chunk; frames
  // outside the arrays are dropped.
  for (const auto& [frame, strength] : chunk.lateBeats)
    if (frame >= 0 && static_cast<std::size_t>(frame) < beats_.size()) beats_[frame] = strength;
  floor_ = chunk.floor;
  ceiling_ = chunk.ceiling;
  peak_ = chunk.peak;
  if (chunk.end) complete_ = true;
}

std::string TrackFeatures::encode() const {
  std::string out;
  const auto n = bass_.size();
  out.reserve(kHeader + 19 * n);
  out += kMagic;
  putLe(out, static_cast<std::uint32_t>(n), 4);
  putLe(out, static_cast<std::uint16_t>(hundredths(floor_)), 2);
  putLe(out, static_cast<std::uint16_t>(hundredths(ceiling_)), 2);
  putLe(out, static_cast<std::uint16_t>(hundredths(peak_)), 2);
  putLe(out, kBands, 2);
  for (const auto* array : {&bass_, &full_, &beats_, &bands_})
    out.append(reinterpret_cast<const char*>(array->data()), array->size());
  return out;
}

std::optional<TrackFeatures> TrackFeatures::decode(std::string_view bytes) {
  if (bytes.size() < kHeader || bytes.substr(0, 4) != kMagic) return std::nullopt;
  if (static_cast<std::int16_t>(getLe(bytes, 14, 2)) != kBands) return std::nullopt;
  const auto n = getLe(bytes, 4, 4);
  // Tests the exact size before any section is copied, as section checks no bounds; n comes from 4
  // bytes, so 19 * n fits in 64 bits.
  if (bytes.size() != kHeader + 19 * n) return std::nullopt;
  const auto dbAt = [&](std::size_t at) { return static_cast<std::int16_t>(getLe(bytes, at, 2)) / 100.0; };
  FeatureChunk chunk{.bass = section(bytes, kHeader, n),
                     .full = section(bytes, kHeader + n, n),
                     .beats = section(bytes, kHeader + 2 * n, n),
                     .bands = section(bytes, kHeader + 3 * n, 16 * n),
                     .floor = dbAt(8),
                     .ceiling = dbAt(10),
                     .peak = dbAt(12),
                     .end = true};
  TrackFeatures features;
  features.append(chunk);
  return features;
}

template <class F>
std::optional<double> TrackFeatures::sample(double t, F of) const {
  const auto n = frames();
  // The negated comparison refuses NaN too; the frame test comes first, as n − 1 would wrap round
  // at 0.
  if (n <= 1 || !(t >= 0)) return std::nullopt;
  const double x = kFrameRate * t;
  const double f = std::floor(x);
  if (f >= static_cast<double>(n - 1)) return std::nullopt;
  const auto k = static_cast<std::size_t>(f);
  // t = 1.234 gives x = 123.4, so 0.6 of frame 123 plus 0.4 of frame 124.
  return of(k) * (1 - (x - f)) + of(k + 1) * (x - f);
}

double TrackFeatures::bandAt(std::size_t frame, int i) const { return levelDb(bands_[kBands * frame + i]); }

double TrackFeatures::levelAt(std::size_t frame) const { return levelDb(full_[frame]); }

bool TrackFeatures::covers(double t) const { return t >= 0 && kFrameRate * t < static_cast<double>(frames()) - 1; }

double TrackFeatures::band(int i, double t) const {
  if (i < 0 || i >= kBands) return 0;
  const auto db = sample(t, [&](std::size_t k) { return bandAt(k, i); });
  return db ? std::clamp((*db - (peak_ - 54)) / 48, 0.0, 1.0) : 0.0;
}

double TrackFeatures::level(double t) const {
  const auto db = sample(t, [&](std::size_t k) { return levelAt(k); });
  return db ? std::clamp((*db - (peak_ - 36)) / 36, 0.0, 1.0) : 0.0;
}

std::vector<std::pair<double, double>> TrackFeatures::beatsBetween(double a, double b) const {
  std::vector<std::pair<double, double>> out;
  if (!(a <= b) || frames() == 0) return out;
  // A start before the track begins at its first frame, never before it.
  const double first = std::max(std::floor(kFrameRate * a) + 1, 0.0);
  // From 1.004 to 1.027 this takes frames 101 and 102. The frame of a is left out and that of b is
  // kept, so back-to-back spans neither repeat nor miss a beat.
  const double last = std::min(static_cast<double>(frames() - 1), std::floor(kFrameRate * b));
  for (double f = first; f <= last; ++f) {
    const auto i = static_cast<std::size_t>(f);
    if (beats_[i] != 0) out.emplace_back(static_cast<double>(i) / kFrameRate, beats_[i] / 255.0);
  }
  return out;
}

}  // namespace visualizer
