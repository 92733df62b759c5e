/*
 * Turns bands into biquad sections and sections into decibel responses, then builds its other
 * results from sums of those. `sections` gives the filters, `bandResponse` adds up the measured
 * gain of one band's filters, and `bandsResponse` adds up several bands, through a locked cache
 * when asked about the shared grid. The plot's model, the graphic sets, the automatic preamp and
 * the loudness figure rest on that last step. Adding decibels is right because filters in series
 * multiply their gains.
 */
#include "eq/eq_curve.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <list>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

namespace eq {

namespace {

enum class Kind { peak, low, high, hpf, lpf, bpf, notch };

// At the corner a section's gain equals its Q, so each row multiplies out to about 0.7071, or −3
// dB there: 0.5412 × 1.3066 = 0.7071 for the 24 slope.
constexpr double kCut12[] = {0.7071};
constexpr double kCut24[] = {0.5412, 1.3066};
constexpr double kCut48[] = {0.5098, 0.6013, 0.9, 2.5629};
constexpr double kCut96[] = {0.5024, 0.5225, 0.5669, 0.6455, 0.7882, 1.0606, 1.7224, 5.1011};

constexpr double kCentres10[] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr double kCentres15[] = {25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
constexpr double kCentres31[] = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                 250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

struct GraphicSet {
  double q;
  std::span<const double> centres;
};

// The q rises as the centres move closer, so each bell is about as wide as the step to its
// neighbour: 1.41 for octaves, 4.32 for thirds of an octave.
std::optional<GraphicSet> graphicSet(int count) {
  switch (count) {
    case 10:
      return GraphicSet{1.41, kCentres10};
    case 15:
      return GraphicSet{2.15, kCentres15};
    case 31:
      return GraphicSet{4.32, kCentres31};
    default:
      return std::nullopt;
  }
}

EqSection coeffs(Kind kind, double freq, double gainDb, double q, double rate) {
  // Half the gain in dB, since a bell applies it in numerator and denominator: 6 dB gives a = 1.41
  // and a centre gain of a² = 2.0.
  const double a = std::pow(10.0, gainDb / 40);
  // Keeps the corner under half the sample rate. From there on sin(w0) is zero or negative, which
  // puts the poles on or outside the unit circle. At a rate of 32 kHz, a 20 kHz band is built at
  // 15,680 Hz.
  const double f = std::min(freq, 0.49 * rate);
  const double w0 = 2 * std::numbers::pi * f / rate;
  const double c = std::cos(w0);
  const double alpha = std::sin(w0) / (2 * q);
  const double m = 2 * std::sqrt(a) * alpha;
  switch (kind) {
    case Kind::peak:
      return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
    case Kind::low:
      return {a * ((a + 1) - (a - 1) * c + m), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - m),
              (a + 1) + (a - 1) * c + m,       -2 * ((a - 1) + (a + 1) * c),    (a + 1) + (a - 1) * c - m};
    case Kind::high:
      return {a * ((a + 1) + (a - 1) * c + m), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - m),
              (a + 1) - (a - 1) * c + m,       2 * ((a - 1) - (a + 1) * c),      (a + 1) - (a - 1) * c - m};
    case Kind::hpf:
      return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case Kind::lpf:
      return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case Kind::bpf:
      return {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
    case Kind::notch:
      return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
  }
  return {1, 0, 0, 1, 0, 0};
}

// The most recently used band responses on the grid. Bands are drawn on the UI thread, but profiles (which carry
// their automatic preamp) may be made anywhere, so the cache is locked.
class GridCache {
 public:
  static constexpr size_t kCapacity = 512;

  // A hit moves to the front; a miss is computed, pushing out the least recently used entry at
  // 512. The lock is held while computing, so `bandResponse` must never call back into this cache.
  // Callers' shared pointers outlive an eviction.
  EqResponsePtr get(const EqBand& band) {
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(band); found != index_.end()) {
      // Splicing relinks the node without moving it, so the iterator kept in `index_` stays valid.
      order_.splice(order_.begin(), order_, found->second);
      return found->second->second;
    }
    if (order_.size() >= kCapacity) {
      // The index entry goes first, because its key is read from the node removed next.
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    auto response = std::make_shared<const EqResponse>(bandResponse(band, curveGrid()));
    order_.emplace_front(band, response);
    index_.emplace(band, order_.begin());
    return response;
  }

 private:
  using Entry = std::pair<EqBand, EqResponsePtr>;
  std::mutex mutex_;
  std::list<Entry> order_;  // newest first
  std::unordered_map<EqBand, std::list<Entry>::iterator, EqBandHash> index_;
};

GridCache& gridCache() {
  static GridCache cache;
  return cache;
}

// Compares address and length, not values: a copy of the grid gets the same response, but computed
// afresh without the cache.
bool isGrid(std::span<const double> freqs) {
  const auto& grid = curveGrid();
  return freqs.data() == grid.data() && freqs.size() == grid.size();
}

void addTo(EqResponse& sum, const EqResponse& response) {
  for (size_t i = 0; i < sum.size(); ++i) sum[i] += response[i];
}

// The bands common to both channels (every correction band, then the preset bands on both) and those on one.
struct Layers {
  EqBands common;
  EqBands single;
};

// Correction bands count as common whatever their place. Bands that are off are kept, as their
// response is all zeros.
Layers layersOf(std::span<const EqBand> bands, std::span<const EqBand> correction) {
  Layers layers;
  layers.common.assign(correction.begin(), correction.end());
  for (const auto& band : bands) (band.place == EqPlace::both ? layers.common : layers.single).push_back(band);
  return layers;
}

EqBands bothOnly(std::span<const EqBand> bands) {
  EqBands out;
  for (const auto& band : bands)
    if (band.place == EqPlace::both) out.push_back(band);
  return out;
}

// The loudness weight of each grid frequency: the two K-weighting filters at their published 48 kHz coefficients,
// rolled off further below 40 Hz and above 4 kHz.
const std::vector<double>& loudnessWeights() {
  static const std::vector<double> weights = [] {
    // These coefficients hold only at 48 kHz, the rate `magnitudeDb` evaluates at; the 1 in fourth
    // position is a0.
    constexpr EqSection shelf = {1.53512485958697,  -2.69169618940638, 1.19839281085285, 1,
                                 -1.69065929318241, 0.73248077421585};
    constexpr EqSection highPass = {1, -2, 1, 1, -1.99004745483398, 0.99007225036621};
    std::vector<double> out;
    for (const double f : curveGrid()) {
      double db = magnitudeDb(shelf, f) + magnitudeDb(highPass, f);
      // The extra roll-off is 4 dB per octave at the top, so 4 dB at 8 kHz, and 6 dB per octave at
      // the bottom, so 6 dB at 20 Hz.
      if (f > 4000) db -= 4 * std::log2(f / 4000);
      if (f < 40) db -= 6 * std::log2(40 / f);
      out.push_back(std::pow(10.0, db / 10));
    }
    return out;
  }();
  return weights;
}

}  // namespace

// Built once and returned by reference; `isGrid` recognises this very vector by its address. Step
// 53 of 159 is a third of the way up: 20 × 10 = 200 Hz.
const std::vector<double>& curveGrid() {
  static const std::vector<double> grid = [] {
    std::vector<double> out(160);
    for (int i = 0; i < 160; ++i) out[i] = 20 * std::pow(1000.0, i / 159.0);
    out.front() = 20;
    out.back() = 20000;
    return out;
  }();
  return grid;
}

std::span<const double> cutSectionQs(int slope) {
  switch (slope) {
    case 12:
      return kCut12;
    case 48:
      return kCut48;
    case 96:
      return kCut96;
    default:
      return kCut24;
  }
}

std::vector<EqSection> sections(const EqBand& band, double rate) {
  std::vector<EqSection> out;
  switch (band.shape) {
    case EqShape::bell:
      out.push_back(coeffs(Kind::peak, band.freq, band.gain, band.q, rate));
      break;
    case EqShape::lowShelf:
      out.push_back(coeffs(Kind::low, band.freq, band.gain, band.q, rate));
      break;
    case EqShape::highShelf:
      out.push_back(coeffs(Kind::high, band.freq, band.gain, band.q, rate));
      break;
    case EqShape::tilt:
      // A tilt of +6 dB lowers the bass by 3 dB and raises the treble by 3, ignoring the band's
      // own q.
      out.push_back(coeffs(Kind::low, band.freq, -band.gain / 2, 0.5, rate));
      out.push_back(coeffs(Kind::high, band.freq, band.gain / 2, 0.5, rate));
      break;
    case EqShape::lowCut:
    case EqShape::highCut: {
      const Kind kind = band.shape == EqShape::lowCut ? Kind::hpf : Kind::lpf;
      for (const double q : cutSectionQs(band.slope)) out.push_back(coeffs(kind, band.freq, 0, q, rate));
      break;
    }
    case EqShape::bandPass:
      out.push_back(coeffs(Kind::bpf, band.freq, 0, band.q, rate));
      break;
    case EqShape::notch:
      out.push_back(coeffs(Kind::notch, band.freq, 0, band.q, rate));
      break;
  }
  return out;
}

double magnitudeDb(const EqSection& s, double freq) {
  const double w = 2 * std::numbers::pi * freq / kCurveRate;
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  const auto numerator = s[0] + s[1] * z1 + s[2] * z2;
  const auto denominator = s[3] + s[4] * z1 + s[5] * z2;
  // The small term keeps a perfect null, such as a notch's centre, from giving minus infinity: it
  // yields −150, then held to −120. NaN, as from 0/0, also becomes −120.
  const double db = 10 * std::log10(std::norm(numerator) / std::norm(denominator) + 1e-15);
  return std::isnan(db) ? -120 : std::max(db, -120.0);
}

EqResponse bandResponse(const EqBand& band, std::span<const double> freqs) {
  EqResponse out(freqs.size(), 0.0);
  if (!band.on || (carriesGain(band.shape) && std::abs(band.gain) < 0.001)) return out;
  for (const auto& section : sections(band, kCurveRate))
    for (size_t i = 0; i < freqs.size(); ++i) out[i] += magnitudeDb(section, freqs[i]);
  return out;
}

EqResponsePtr bandResponseOnGrid(const EqBand& band) { return gridCache().get(band); }

// Ignores each band's place, so callers that care about channels must pick the bands first.
EqResponse bandsResponse(std::span<const EqBand> bands, std::span<const double> freqs) {
  EqResponse sum(freqs.size(), 0.0);
  const bool grid = isGrid(freqs);
  for (const auto& band : bands) {
    if (grid)
      addTo(sum, *bandResponseOnGrid(band));
    else
      addTo(sum, bandResponse(band, freqs));
  }
  return sum;
}

// Remembers one model, so equal bands and preset with the same correction object return the same
// pointer, which `EqCurveScene` compares. The lock is released while building: two threads may
// both build, and the later model is the one remembered.
std::shared_ptr<const EqCurveModel> EqCurveModel::of(const EqBands& bands, const EqCorrectionPtr& correction,
                                                     const std::optional<EqBands>& preset) {
  static std::mutex mutex;
  static std::shared_ptr<const EqCurveModel> last;
  {
    std::lock_guard lock(mutex);
    if (last && last->bands == bands && last->correction == correction && last->preset == preset) return last;
  }
  auto model = std::make_shared<EqCurveModel>();
  model->preset = preset;
  model->bands = bands;
  model->correction = correction;
  const auto& grid = curveGrid();
  // Bands that are off or on one channel get a curve too, so indexes match `bands`.
  for (const auto& band : bands) model->curves.push_back(bandResponseOnGrid(band));
  model->sum = bandsResponse(bothOnly(bands), grid);
  const bool correctionOn = correction && correction->on;
  if (!preset) {
    if (correction) model->other = bandsResponse(correction->bands, grid);
    model->total = model->sum;
    if (correctionOn) addTo(model->total, *model->other);
  } else {
    // Here `bands` are the correction's: the preset is the other layer and always counts, while
    // the edited sum joins the total only when the correction is on.
    model->other = bandsResponse(bothOnly(*preset), grid);
    model->total = *model->other;
    if (correctionOn) addTo(model->total, model->sum);
  }
  std::lock_guard lock(mutex);
  last = model;
  return last;
}

EqResponsePtr EqCurveModel::soloResponse(const EqBand& band) { return bandResponseOnGrid(soloBand(band)); }

std::size_t EqCurveSceneHash::operator()(const EqCurveScene& scene) const {
  std::size_t seed = std::hash<const void*>{}(scene.model.get());
  const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<int>{}(scene.scale));
  mix(scene.points);
  mix(scene.live);
  // The extra bit tells no selection from a selected −1, which would otherwise hash alike.
  mix(std::hash<int>{}(scene.selected.value_or(-1)) ^ (scene.selected ? 1 : 0));
  mix(std::hash<int>{}(scene.solo.value_or(-1)) ^ (scene.solo ? 1 : 0));
  mix(scene.bypass);
  mix(scene.active);
  return seed;
}

// Only the frequency, and for some shapes the q, come from `band`; its on switch, place and slope
// are left at their defaults.
EqBand soloBand(const EqBand& band) {
  const bool ownQ = band.shape == EqShape::bell || band.shape == EqShape::bandPass || band.shape == EqShape::notch;
  return EqBand{.shape = EqShape::bandPass, .freq = band.freq, .gain = 0, .q = ownQ ? band.q : 0.7};
}

EqBands graphicBands(int count, std::span<const double> gains) {
  const auto set = graphicSet(count);
  if (!set) throw std::invalid_argument("a graphic equalizer has 10, 15 or 31 bands");
  EqBands bands;
  bands.reserve(set->centres.size());
  for (size_t i = 0; i < set->centres.size(); ++i)
    bands.push_back(EqBand{.freq = set->centres[i], .gain = i < gains.size() ? gains[i] : 0.0, .q = set->q});
  return bands;
}

// Uses the curve's value at each centre as that bell's gain. Neighbouring bells overlap and add
// up, so the result follows the curve without matching it exactly. Bands on one channel are left
// out.
EqBands graphicFromCurve(std::span<const EqBand> bands, int count) {
  const auto set = graphicSet(count);
  if (!set) throw std::invalid_argument("a graphic equalizer has 10, 15 or 31 bands");
  auto gains = bandsResponse(bothOnly(bands), set->centres);
  for (auto& gain : gains) gain = std::clamp(std::round(gain * 10) / 10, -12.0, 12.0);
  return graphicBands(count, gains);
}

bool isGraphicSet(std::span<const EqBand> bands, int count) {
  const auto set = graphicSet(count);
  if (!set || bands.size() != set->centres.size()) return false;
  for (size_t i = 0; i < bands.size(); ++i) {
    const auto& band = bands[i];
    // Written as negated comparisons so that a NaN frequency or q is turned away too.
    if (!band.on || band.dyn || band.shape != EqShape::bell || band.place != EqPlace::both ||
        !(std::abs(band.freq - set->centres[i]) <= 0.01) || !(std::abs(band.q - set->q) <= 0.001))
      return false;
  }
  return true;
}

// Boosting bands' own frequencies are searched as well, because grid steps are about 4.4 % apart
// and a narrow bell can peak between two of them.
double autoPreampDb(std::span<const EqBand> bands, std::span<const EqBand> correction) {
  const auto layers = layersOf(bands, correction);
  std::vector<double> boosts;
  const auto collect = [&boosts](std::span<const EqBand> list) {
    for (const auto& band : list)
      if (band.on && carriesGain(band.shape) && band.gain > 0) boosts.push_back(band.freq);
  };
  collect(correction);
  collect(bands);
  const auto peakOver = [&layers](std::span<const double> freqs) {
    const auto common = bandsResponse(layers.common, freqs);
    const auto single = bandsResponse(layers.single, freqs);
    double peak = 0;
    // A cut on one channel must not hide a boost the other still hears: common +5 with single −4
    // counts as 5, not 1.
    for (size_t i = 0; i < freqs.size(); ++i) peak = std::max(peak, common[i] + std::max(single[i], 0.0));
    return peak;
  };
  const double peak = std::max(peakOver(curveGrid()), boosts.empty() ? 0.0 : peakOver(boosts));
  return peak > 0 ? -peak : 0.0;
}

// Averages the power gain over the grid by weight; dividing by the total weight makes a flat +3 dB
// curve come out as 3.
double loudnessChangeDb(std::span<const EqBand> bands, std::span<const EqBand> correction) {
  const auto layers = layersOf(bands, correction);
  const auto& grid = curveGrid();
  const auto common = bandsResponse(layers.common, grid);
  const auto single = bandsResponse(layers.single, grid);
  const auto& weights = loudnessWeights();
  double weighted = 0, total = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    weighted += weights[i] * std::pow(10.0, (common[i] + single[i] / 2) / 10);
    total += weights[i];
  }
  return 10 * std::log10(weighted / total);
}

}  // namespace eq
