/*
 * Finds a track's tempo in three passes, each narrowing the last. The rises of three level series
 * form an onset curve whose autocorrelation is scored for tempos from 60 to 200 BPM; a finer
 * search around the winner then compares up to eight beats. From there a separate kick curve takes
 * over: a beat grid is laid on it, pulled towards the kicks and measured, and variants at half a
 * beat's shift or at double or half tempo may replace it. Times are in 10 ms frames until the
 * beats are converted to seconds. An empty result means too little sound, or no clear enough
 * tempo, to lay a grid.
 */
#include "visualizer/tempo.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/fft.hpp"
#include "visualizer/track_features.hpp"

namespace visualizer {
namespace {

// Eight beats at 60 BPM span 800 frames, which still fits; lagAt reads anything longer as 0.
constexpr int kMaxLag = 802;
/// The phase search looks at the first 30 seconds.
constexpr std::size_t kPhaseFrames = 3000;

using Series = std::vector<double>;

double maxOf(const Series& s) { return s.empty() ? 0.0 : *std::max_element(s.begin(), s.end()); }

/// Each value raised to the series' maximum less `range` dB.
Series floored(const Series& s, double range) {
  const double floor = maxOf(s) - range;
  Series out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = std::max(s[i], floor);
  return out;
}

/// Means of `s` over frames i − before … i + after, clipped to the series.
Series runningMean(const Series& s, std::size_t before, std::size_t after) {
  const auto n = s.size();
  // sums[i] holds the total of the first i values, so any window's sum is one subtraction, however
  // wide the window.
  Series sums(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + s[i];
  Series out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto lo = i >= before ? i - before : 0;
    const auto hi = std::min(n - 1, i + after);
    out[i] = (sums[hi + 1] - sums[lo]) / static_cast<double>(hi - lo + 1);
  }
  return out;
}

/// How sharply the low, full and high levels rise, frame by frame, against their local mean.
Series onsets(const TempoInput& input) {
  const auto n = input.frames();
  Series onset(n, 0.0);
  for (const auto* series : {&input.low, &input.full, &input.high}) {
    const auto values = floored(*series, 50);
    const auto smooth = runningMean(values, 2, 0);
    // Needs at least one frame, which coarseTempo's minimum length ensures.
    double c = values[0];
    for (std::size_t k = 1; k < n; ++k) {
      const double m = smooth[k];
      // Only the part of a rise beyond 0.35 dB a frame counts: a rise of 1.35 dB adds 1.
      if (m - c > 0.35) onset[k] += m - c - 0.35;
      c = m;
    }
  }
  const auto local = runningMean(onset, 50, 50);
  for (std::size_t i = 0; i < n; ++i) onset[i] = std::max(0.0, onset[i] - local[i]);
  return onset;
}

Series autocorrelation(const Series& x, std::size_t lags) {
  // The inverse transform of the power spectrum is the autocorrelation, but a circular one.
  // Padding to at least twice the length keeps the end of the track from wrapping onto its start:
  // 3000 frames use 8192 points.
  std::size_t size = 1;
  while (size < 2 * x.size()) size *= 2;
  Series re(size, 0.0), im(size, 0.0);
  std::copy(x.begin(), x.end(), re.begin());
  dsp::fft(re, im);
  for (std::size_t i = 0; i < size; ++i) {
    re[i] = re[i] * re[i] + im[i] * im[i];
    im[i] = 0;
  }
  dsp::fft(re, im, true);
  // Dividing by lag 0 makes that lag 1 and cancels any constant scale of the transforms; a silent
  // curve divides by 1 and stays zero.
  const double r0 = re[0] == 0 ? 1.0 : re[0];
  Series out;
  for (std::size_t i = 0; i <= lags && i < size; ++i) out.push_back(re[i] / r0);
  return out;
}

/// The autocorrelation at a fractional lag, blended between its neighbours.
double lagAt(const Series& a, double x) {
  const double f = std::floor(x);
  if (f < 0 || f + 1 > kMaxLag || f + 1 >= static_cast<double>(a.size())) return 0;
  const auto i = static_cast<std::size_t>(f);
  // Lag 50.25 takes 0.75 of a[50] and 0.25 of a[51].
  return a[i] * (1 - (x - f)) + a[i + 1] * (x - f);
}

/// How much each frame's level rises over the lowest of the three before it.
Series rises(const Series& s) {
  const auto values = floored(s, 60);
  Series out(s.size(), 0.0);
  for (std::size_t k = 3; k < s.size(); ++k)
    out[k] = std::max(0.0, values[k] - std::min({values[k - 1], values[k - 2], values[k - 3]}));
  return out;
}

/// A curve that peaks where a kick drum strikes: bass and mid rising together.
Series kickOnsets(const TempoInput& input) {
  const auto low = rises(input.low);
  const auto mid = rises(input.mid);
  const auto n = low.size();
  Series k(n);
  // The geometric mean is zero unless both rise; the second term lets bass alone count a little.
  // Rises of 9 in the bass and 4 in the mid give 6 + 2.7 = 8.7.
  for (std::size_t i = 0; i < n; ++i) k[i] = std::sqrt(mid[i] * low[i]) + 0.3 * low[i];
  // Each peak is widened by a frame on both sides, so a grid position rounded one frame off still
  // meets it.
  Series out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double m = k[i];
    if (i > 0) m = std::max(m, k[i - 1]);
    if (i + 1 < n) m = std::max(m, k[i + 1]);
    out[i] = m;
  }
  return out;
}

/// The height of a typical kick: the median of the curve's local peaks above 0.5, at least 1.
std::optional<double> usualKick(const Series& s) {
  Series peaks;
  // The uneven comparisons count a flat top once, at its last frame.
  for (std::size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] > 0.5 && s[i] >= s[i - 1] && s[i] > s[i + 1]) peaks.push_back(s[i]);
  if (peaks.size() < 8) return std::nullopt;
  std::sort(peaks.begin(), peaks.end());
  return std::max(1.0, peaks[peaks.size() / 2]);
}

struct Peak {
  double height = 0;
  double at = 0;
};

/// The highest kick within `r` frames of `x`, and where the frames near that height lie.
Peak peakNear(const Series& kicks, double x, double r) {
  const auto n = static_cast<double>(kicks.size());
  const auto lo = static_cast<std::size_t>(std::max(std::floor(x - r), 0.0));
  const double top = std::min(n - 1, std::ceil(x + r));
  // A window wholly outside the curve reports no height and leaves the position where it was.
  if (top < 0 || static_cast<double>(lo) > top) return {0, x};
  const auto hi = static_cast<std::size_t>(top);
  double e = 0;
  for (auto i = lo; i <= hi; ++i) e = std::max(e, kicks[i]);
  if (e <= 0) return {0, x};
  // Averaging the frames within 8% of the top finds the middle of a widened peak: 99, 100 and 101
  // give 100.
  double sum = 0;
  int count = 0;
  for (auto i = lo; i <= hi; ++i)
    if (kicks[i] >= 0.92 * e) {
      sum += static_cast<double>(i);
      ++count;
    }
  return {e, sum / count};
}

struct Fit {
  double bpm = 0;
  std::vector<double> beats;  // seconds
  double hitRate = 0;
  double contrast = 0;
  double gridContrast = 0;
  double strength = 0;
  int barPhase = 0;
};

double ratio(double on, double off) { return on + off > 0 ? (on - off) / (on + off) : 0; }

/// Lays a grid of tempo `bpm` over the kick curve, each beat pulled towards the kick found near it.
Fit fit(const Series& kicks, double typical, double bpm, double shift = 0) {
  const auto n = kicks.size();
  // Frames per beat at 100 frames a second: 120 BPM gives 50.
  const double period = 6000.0 / bpm;
  const double span = static_cast<double>(std::min(n, kPhaseFrames));
  int phase = 0;
  double bestSum = -1;
  // Tries each whole-frame offset within one beat and keeps the one whose grid collects the most
  // kick height; a tie keeps the earlier.
  for (int h = 0; h < period; ++h) {
    double sum = 0;
    for (int j = 0; h + j * period < span; ++j) {
      const auto i = std::clamp<double>(roundHalfAway(h + j * period), 0, static_cast<double>(n - 1));
      sum += kicks[static_cast<std::size_t>(i)];
    }
    if (sum > bestSum) {
      bestSum = sum;
      phase = h;
    }
  }
  // The shift is a fraction of a beat: phase 30 with period 50 and shift 0.5 gives 55, which wraps
  // to 5.
  double t = std::fmod(phase + shift * period, period);
  if (t < 0) t += period;
  const double radius = std::min(0.2 * period, 3.0);
  double step = period;
  std::vector<double> beats, predicted, steps;
  while (t < static_cast<double>(n) - 1) {
    // Kept before the pull, so that gridContrast can judge the steady prediction apart from the
    // corrected beats.
    predicted.push_back(t);
    steps.push_back(step);
    const auto near = peakNear(kicks, t, radius);
    // A strong enough kick moves the beat by 60% of its distance and the step by 1% of it: 2
    // frames late gives 1.2 and 0.02. The step stays within 1.5% of the period, so stray kicks
    // can't drag the tempo away; without a kick the grid coasts.
    if (near.height >= 0.6 * typical) {
      const double d = near.at - t;
      step = std::clamp(step + 0.01 * d, 0.985 * period, 1.015 * period);
      t += 0.6 * d;
    }
    beats.push_back(t);
    t += step;
  }
  Fit out{.bpm = bpm};
  for (double b : beats) out.beats.push_back(b / 100);
  // The measures stay 0 here, and follow turns down a grid this short.
  if (beats.size() < 8) return out;

  const auto count = beats.size();
  double on = 0, off = 0, gridOn = 0, gridOff = 0;
  int hits = 0;
  double bars[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    const double gap = (i + 1 < count ? beats[i + 1] : beats[i] + step) - beats[i];
    const double here = peakNear(kicks, beats[i], 2).height;
    on += here;
    // Probes at 37% and 63% of the gap avoid its middle, where a half-beat kick may fall: with a
    // gap of 50 they centre on 18.5 and 31.5, not 25.
    off += (peakNear(kicks, beats[i] + 0.37 * gap, 2).height + peakNear(kicks, beats[i] + 0.63 * gap, 2).height) / 2;
    gridOn += peakNear(kicks, predicted[i], 2).height;
    gridOff += (peakNear(kicks, predicted[i] + 0.37 * steps[i], 2).height +
                peakNear(kicks, predicted[i] + 0.63 * steps[i], 2).height) /
               2;
    if (here >= 0.75 * typical) ++hits;
    bars[i % 4] += here;
  }
  out.hitRate = static_cast<double>(hits) / static_cast<double>(count);
  out.strength = on / static_cast<double>(count);
  out.contrast = ratio(on, off);
  out.gridContrast = ratio(gridOn, gridOff);
  for (int j = 1; j < 4; ++j)
    if (bars[j] > bars[out.barPhase]) out.barPhase = j;
  const double seconds = (beats.back() - beats.front()) / 100;
  // Nine beats over 4 seconds have eight gaps: 8 × 60 / 4 = 120 BPM.
  if (seconds > 0) out.bpm = static_cast<double>(count - 1) * 60 / seconds;
  return out;
}

std::optional<TempoGrid> follow(const TempoInput& input, double bpm, double confidence) {
  const auto kicks = kickOnsets(input);
  const auto usual = usualKick(kicks);
  if (!usual) return std::nullopt;
  const double typical = *usual;
  auto f = fit(kicks, typical, bpm);
  // When the pulled beats drift more than 0.4% from the tempo asked for, the grid is laid again at
  // the measured tempo, and kept unless it loses over 0.03 of its hit rate.
  if (std::abs(f.bpm - bpm) > 0.004 * bpm) {
    auto again = fit(kicks, typical, f.bpm);
    if (again.hitRate >= f.hitRate - 0.03) f = std::move(again);
  }
  if (auto half = fit(kicks, typical, bpm, 0.5); half.strength > 1.15 * f.strength) f = std::move(half);
  if (f.hitRate < 0.5 || f.contrast < 0.15) {
    for (double other : {2 * bpm, 0.5 * bpm}) {
      if (other < 60 || other > 200) continue;
      if (auto g = fit(kicks, typical, other); g.contrast > f.contrast + 0.15) f = std::move(g);
    }
  }
  // A slow grid may be catching only every other beat, so 70 BPM is also tried as 140, and the
  // faster one wins if its beats hit nearly as often.
  if (f.bpm < 100 && 2 * f.bpm <= 200) {
    auto doubled = fit(kicks, typical, 2 * f.bpm);
    const bool strong = doubled.hitRate >= 0.7 && doubled.hitRate >= 0.8 * f.hitRate;
    if (strong && doubled.contrast >= 0.08) {
      f = std::move(doubled);
    } else if (strong) {
      // Strong hits with little contrast at double tempo leave it open whether the added beats are
      // real. The slow grid moved by half a beat tests them alone, and the doubled grid then takes
      // the weaker contrast of the two slow ones.
      const auto shifted = fit(kicks, typical, f.bpm, 0.5);
      if (shifted.hitRate >= 0.85 * f.hitRate && shifted.strength >= 0.75 * f.strength && shifted.contrast >= 0.15) {
        doubled.contrast = std::min(f.contrast, shifted.contrast);
        f = std::move(doubled);
      }
    }
  }
  if (f.beats.size() < 8) return std::nullopt;
  // Measured only when contrast is below 0.1, the one case in which locked() depends on it.
  double rival = 0;
  if (f.hitRate >= 0.5 && f.contrast < 0.1)
    for (double x : {0.8, 0.9, 1.1, 1.25}) rival = std::max(rival, fit(kicks, typical, x * f.bpm).gridContrast);
  return TempoGrid{.bpm = roundHalfAway(10 * f.bpm) / 10,
                   .confidence = confidence,
                   .beats = std::move(f.beats),
                   .barPhase = f.barPhase,
                   .hitRate = f.hitRate,
                   .contrast = f.contrast,
                   .gridContrast = f.gridContrast,
                   .rival = rival};
}

}  // namespace

TempoInput TempoInput::of(const TrackFeatures& features) {
  TempoInput input;
  const auto n = features.frames();
  const auto bass = features.bass();
  input.low.reserve(n);
  input.full.reserve(n);
  input.high.reserve(n);
  input.mid.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Only the bass is converted to dB here; the other series are taken at the scale the features
    // return.
    input.low.push_back(levelDb(bass[k]));
    input.full.push_back(features.levelAt(k));
    input.high.push_back((features.bandAt(k, 13) + features.bandAt(k, 14) + features.bandAt(k, 15)) / 3);
    double mid = 0;
    for (int b = 10; b <= 14; ++b) mid += features.bandAt(k, b);
    input.mid.push_back(mid / 5);
  }
  return input;
}

bool TempoGrid::locked() const {
  // A grid with weak contrast can still lock if its steady prediction beats nearby tempos:
  // gridContrast 0.08 against a rival of 0.04 passes.
  return hitRate >= 0.5 && (contrast >= 0.1 || (gridContrast >= 0.035 && gridContrast - rival >= 0.03));
}

std::optional<CoarseTempo> coarseTempo(const TempoInput& input) {
  const auto n = input.frames();
  if (n < 400) return std::nullopt;
  auto o = onsets(input);
  double mean = 0;
  for (double v : o) mean += v;
  mean /= static_cast<double>(n);
  if (!(mean > 0)) return std::nullopt;
  // Without this the curve's constant part would raise the autocorrelation at every lag and blur
  // the differences between tempos.
  for (double& v : o) v -= mean;
  CoarseTempo out;
  out.autocorrelation = autocorrelation(o, kMaxLag);
  const auto& a = out.autocorrelation;
  std::vector<double> scores;
  scores.reserve(1401);
  out.best = -INFINITY;
  for (int k = 0; k <= 1400; ++k) {
    const double bpm = 60 + 0.1 * k;
    const double period = 6000 / bpm;
    // Distance from 120 BPM in octaves, so that the weight favours middling tempos: 60 BPM gives
    // -0.83 and a weight of about 0.71.
    const double v = std::log2(bpm / 120) / 1.2;
    const double score =
        (lagAt(a, 4 * period) + 0.5 * lagAt(a, period) + 0.25 * lagAt(a, 2 * period)) * std::exp(-0.5 * v * v);
    scores.push_back(score);
    if (score > out.best) {
      out.best = score;
      out.bpm = bpm;
    }
  }
  std::sort(scores.begin(), scores.end());
  // Index 700 is the middle of the 1401 sorted scores; a negative median counts as 0, so the
  // margin never exceeds the best score.
  out.margin = out.best - std::max(0.0, scores[700]);
  return out;
}

std::optional<TempoGrid> estimateTempo(const TempoInput& input) {
  const auto coarse = coarseTempo(input);
  // A margin above 0.06 also means a best score above 0.06, which makes the division for the
  // confidence below sound.
  if (!coarse || coarse->margin <= 0.06) return std::nullopt;
  const auto& a = coarse->autocorrelation;
  double refined = coarse->bpm;
  double best = -INFINITY;
  const double from = 0.97 * coarse->bpm, to = 1.03 * coarse->bpm;
  for (int k = 0;; ++k) {
    const double d = from + 0.01 * k;
    if (d > to) break;
    double h = 0;
    // Later beats magnify a small tempo error: between 120 and 121 BPM the first lag differs by
    // 0.4 frames, the eighth by 3.3. The falling weight keeps them from outvoting the near ones.
    for (int i = 1; i <= 8; ++i) h += lagAt(a, i * 6000 / d) / i;
    if (h > best) {
      best = h;
      refined = d;
    }
  }
  const double confidence = std::clamp(coarse->margin / coarse->best, 0.0, 1.0);
  return follow(input, refined, confidence);
}

}  // namespace visualizer
