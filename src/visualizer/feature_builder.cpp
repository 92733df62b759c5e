/*
 * Samples enter through `add`, which sums their power per frame, raw and low-passed, and keeps
 * them for the spectra. `take` turns the frames that are ready into level, band and beat bytes,
 * carrying on where the last call stopped. A beat is judged against the rises on both sides of it,
 * so its frame may already have been handed out; such beats travel in the chunk's `lateBeats`. The
 * filters, histories and cursors run through the whole track, so blocks must come in order and the
 * call with `end` last.
 */
#include "visualizer/feature_builder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/fft.hpp"

namespace visualizer {
namespace {

constexpr double kTiny = 1e-11;
/// A frame's spectrum window starts this many samples before the frame.
constexpr int kLead = 256;
/// Beats are decided this many frames after theirs, once the rises around them are known.
constexpr std::int64_t kBeatDelay = 50;
/// Samples that may pile up in front of the needed ones before they are dropped.
constexpr std::int64_t kDropSlack = 65536;

// The tiny term keeps the logarithm finite: pure silence gives -110 dB.
double db(double power) { return 10 * std::log10(power + kTiny); }

}  // namespace

Biquad Biquad::lowPass(double sampleRate) {
  const double w0 = 2 * std::numbers::pi * 150 / sampleRate;
  // This is sin(w0) / 2Q at Q = 1/√2. The coefficients are divided by a0 here so that `run` need
  // not.
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double a0 = 1 + alpha;
  const double c = std::cos(w0);
  return Biquad{
      .b0 = (1 - c) / 2 / a0, .b1 = (1 - c) / a0, .b2 = (1 - c) / 2 / a0, .a1 = -2 * c / a0, .a2 = (1 - alpha) / a0};
}

double Biquad::run(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  // The older values move first; the other way round, both slots would end up with the newest one.
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

const std::array<int, kBands + 1>& FeatureBuilder::bandEdges() {
  static const auto edges = [] {
    std::array<int, kBands + 1> out{};
    const double binWidth = static_cast<double>(kAnalysisRate) / kWindow;
    for (int i = 0; i <= kBands; ++i) {
      // Edges lie at equal ratios from 40 to 6000 Hz. With bins 23.4375 Hz wide, that is from bin
      // 2 to bin 256.
      const double f = 40 * std::pow(150.0, i / 16.0);
      out[i] = std::clamp(static_cast<int>(roundHalfAway(f / binWidth)), 1, kWindow / 2);
    }
    // The lowest bands are narrower than a bin: edges 0 and 1 both round to bin 2, so edge 1 moves
    // up to 3 and no band is left empty.
    for (int i = 0; i < kBands; ++i)
      if (out[i] >= out[i + 1]) out[i + 1] = out[i] + 1;
    return out;
  }();
  return edges;
}

FeatureBuilder::FeatureBuilder()
    : re_(kWindow), im_(kWindow), lp1_(Biquad::lowPass(kAnalysisRate)), lp2_(Biquad::lowPass(kAnalysisRate)) {
  for (int i = 0; i < kWindow; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kWindow - 1));
}

void FeatureBuilder::add(std::span<const std::int16_t> block) {
  for (const auto s : block) {
    const double x = s / 32768.0;
    samples_.push_back(x);
    // Two sections in series cut more steeply than one; both keep their state from block to block.
    const double y = lp2_.run(lp1_.run(x));
    const auto k = static_cast<std::size_t>(sampleCount_ / kFrameSamples);
    if (k >= bassPower_.size()) {
      bassPower_.push_back(0);
      fullPower_.push_back(0);
    }
    bassPower_[k] += y * y;
    fullPower_[k] += x * x;
    ++sampleCount_;
  }
}

double FeatureBuilder::sampleAt(std::int64_t index) const {
  // Places before the track's start or past its end read as silence, which pads the windows of the
  // first and last frames.
  if (index < dropped_ || index >= sampleCount_) return 0;
  return samples_[static_cast<std::size_t>(index - dropped_)];
}

FeatureChunk FeatureBuilder::take(bool end) {
  // Until the end, a frame waits for the samples its window reaches beyond its start; at the end,
  // a part frame counts too. With 1000 samples that is 6 frames, or 9 at the end.
  const std::int64_t ready =
      end ? (sampleCount_ + kFrameSamples - 1) / kFrameSamples : (sampleCount_ - kLead) / kFrameSamples;
  const std::int64_t first = emitted_;
  // With few samples `ready` can be negative or behind what was handed out.
  const std::int64_t last = std::max(ready, emitted_);
  FeatureChunk chunk;
  const auto count = static_cast<std::size_t>(last - first);
  chunk.bass.reserve(count);
  chunk.full.reserve(count);
  chunk.beats.assign(count, 0);
  chunk.bands.assign(count * kBands, 0);
  const auto& edges = bandEdges();
  const auto blocks = static_cast<std::int64_t>(bassPower_.size());
  for (std::int64_t k = first; k < last; ++k) {
    double bass = 0, full = 0;
    int taken = 0;
    for (const auto b : {k - 1, k}) {
      if (b < 0 || b >= blocks) continue;
      bass += bassPower_[b];
      full += fullPower_[b];
      ++taken;
    }
    const double pb = taken ? bass / (kFrameSamples * taken) : 0;
    const double pf = taken ? full / (kFrameSamples * taken) : 0;
    const double bassDb = db(pb), fullDb = db(pf);
    double rise = 0;
    // The rise is measured from the loudest of the three frames before: -30 dB after -42, -40 and
    // -45 is a rise of 10.
    if (k >= 3) rise = std::max(0.0, bassDb - std::max({bassDb_[k - 1], bassDb_[k - 2], bassDb_[k - 3]}));
    bassDb_.push_back(bassDb);
    fullDb_.push_back(fullDb);
    bassRise_.push_back(rise);
    chunk.bass.push_back(levelByte(bassDb));
    chunk.full.push_back(levelByte(fullDb));
    peakDb_ = std::max(peakDb_, fullDb);

    for (int i = 0; i < kWindow; ++i) {
      re_[i] = sampleAt(kFrameSamples * k + i - kLead) * window_[i];
      im_[i] = 0;
    }
    dsp::fft(re_, im_);
    const auto place = static_cast<std::size_t>(k - first) * kBands;
    for (int b = 0; b < kBands; ++b) {
      double energy = 0;
      for (int bin = edges[b]; bin < edges[b + 1]; ++bin) energy += re_[bin] * re_[bin] + im_[bin] * im_[bin];
      chunk.bands[place + b] = levelByte(db(energy / 65536));
    }
  }
  emitted_ = last;
  // Must come before the beats, which are compared with the ceiling set here.
  if (count > 0 || end) updateRange(end);

  const std::int64_t decided = end ? emitted_ : emitted_ - kBeatDelay;
  // Goes in order, as each beat found bars others close after it. If frames 100 to 179 are new,
  // frames 50 to 129 are decided now, and beats before 100 go out as late ones.
  for (std::int64_t k = beatCursor_; k < decided; ++k) {
    const int strength = beatStrength(k);
    if (strength == 0) continue;
    lastBeat_ = k;
    if (k >= first)
      chunk.beats[static_cast<std::size_t>(k - first)] = static_cast<std::uint8_t>(strength);
    else
      lateBeats_.emplace_back(k, static_cast<std::uint8_t>(strength));
  }
  beatCursor_ = std::max(beatCursor_, decided);

  // The next frame's window starts 256 samples before it, so keeping 512 is enough. Erasing moves
  // all that remains, so it is done in large lumps.
  const std::int64_t keep = emitted_ * kFrameSamples - FeatureBuilder::kWindow;
  if (dropped_ + kDropSlack < keep) {
    samples_.erase(samples_.begin(), samples_.begin() + (keep - dropped_));
    dropped_ = keep;
  }
  chunk.lateBeats = std::exchange(lateBeats_, {});
  chunk.floor = floorDb_;
  chunk.ceiling = ceilingDb_;
  chunk.peak = peakDb_;
  chunk.end = end;
  return chunk;
}

void FeatureBuilder::updateRange(bool end) {
  // Sorting the whole history is costly, so it is done again only after 200 more frames, or at the
  // end.
  if (!end && bassDb_.size() - rangeMark_ < 200 && rangeMark_ > 0) return;
  rangeMark_ = bassDb_.size();
  std::vector<double> heard;
  for (double v : bassDb_)
    if (v > -90) heard.push_back(v);
  // With too few audible frames the earlier range stands, at first -60 to -10 dB.
  if (heard.size() < 20) return;
  std::sort(heard.begin(), heard.end());
  const auto at = [&](double share) {
    return heard[static_cast<std::size_t>(roundHalfAway(share * static_cast<double>(heard.size() - 1)))];
  };
  floorDb_ = at(0.1);
  ceilingDb_ = at(0.98);
}

int FeatureBuilder::beatStrength(std::int64_t k) const {
  const auto n = static_cast<std::int64_t>(bassRise_.size());
  // Beats lie at least 18 frames (180 ms) apart.
  if (k - lastBeat_ <= 17) return 0;
  const double r = bassRise_[k];
  if (r < 3) return 0;
  // The bass may still be climbing at the rise, so the level two frames on counts as well.
  const auto j = std::min(k + 2, n - 1);
  const double v = std::max(bassDb_[k], bassDb_[j]);
  if (v < -42 || v < ceilingDb_ - 24 || v < fullDb_[j] - 15) return 0;
  double sum = 0, squares = 0;
  const auto from = std::max<std::int64_t>(k - kBeatDelay, 0), to = std::min(n - 1, k + kBeatDelay);
  for (auto i = from; i <= to; ++i) {
    const double other = bassRise_[i];
    // The highest rise within 60 ms wins; of equal ones the earliest.
    if (i != k && std::abs(i - k) <= 6 && (other > r || (other == r && i < k))) return 0;
    sum += other;
    squares += other * other;
  }
  const double count = static_cast<double>(to - from + 1);
  const double mean = sum / count;
  const double variance = squares / count - mean * mean;
  const double sd = variance > 0 ? std::sqrt(variance) : 0;
  // The rise must stand out from its surroundings: with a mean of 1 dB and a deviation of 2, it
  // takes 5 dB.
  if (r < mean + 1.5 * sd + 1) return 0;
  // A rise of 24 dB or more gives 255, one of 6 dB gives 64.
  return std::clamp(static_cast<int>(roundHalfAway(r / 24 * 255)), 1, 255);
}

}  // namespace visualizer
