/*
 * Filters interleaved stereo samples through a request's bands and measures the level of its
 * dynamic ones. `EqDsp` flattens the bands into one coefficient array and runs every frame through
 * it; `EqTap` wraps an `EqDsp` to serve filtered stretches of a PCM source from a sliding window;
 * `EqDynamics` keeps one follower per dynamic band for the meters. All of them carry filter memory
 * from one call to the next, so audio has to arrive in playing order, and a jump needs a reset.
 */
#include "eq/eq_dsp.hpp"

#include <algorithm>
#include <cmath>

#include "eq/eq_curve.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace eq {
namespace {

// Below this a state value is inaudible (about −500 dB) and only risks decaying into a subnormal number.
constexpr double kTiny = 1e-25;

// Sets the processor to flush subnormal results and inputs to zero while it lives, where it can be told to.
class FlushDenormals {
 public:
#if defined(__SSE__)
  // The control word affects all later SSE arithmetic on the thread, so the caller's setting is
  // saved here and restored on destruction.
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

void flushState(std::vector<double>& state) {
  for (auto& value : state)
    if (std::abs(value) < kTiny) value = 0;
}

void appendNormalised(std::vector<double>& out, const EqSection& s) {
  const double a0 = s[3];
  out.insert(out.end(), {s[0] / a0, s[1] / a0, s[2] / a0, s[4] / a0, s[5] / a0});
}

EqChannel channelOf(EqPlace place) {
  switch (place) {
    case EqPlace::left:
      return EqChannel::left;
    case EqPlace::right:
      return EqChannel::right;
    case EqPlace::mid:
      return EqChannel::mid;
    case EqPlace::side:
      return EqChannel::side;
    case EqPlace::both:
      break;
  }
  return EqChannel::both;
}

// One transposed direct form II step: c holds b0, b1, b2, a1, a2 and s the section's two state values.
inline double biquad(const double* c, double* s, double x) {
  const double y = c[0] * x + s[0];
  // Needs the old `s[1]`, so it must run before the next line overwrites it.
  s[0] = c[1] * x - c[3] * y + s[1];
  s[1] = c[2] * x - c[4] * y;
  return y;
}

}  // namespace

EqDsp::EqDsp(const EqChainRequest& request, double rate) : rate_(rate) { retune(request); }

// Rebuilds the coefficients but keeps the filter memory while the sections' channels stay the
// same, so dragging a gain does not interrupt the sound. Any other layout starts from silence: a
// cut going from slope 24 to 48 grows from two sections to four.
void EqDsp::retune(const EqChainRequest& request) {
  struct Section {
    EqSection coeffs;
    EqChannel channel;
  };
  std::vector<Section> plain;
  // Mid and side sections are gathered apart and run after all the others, whatever the band
  // order, so a frame is converted only once.
  std::vector<Section> midSide;
  double gainDb = 0;
  const auto add = [&](const EqBand& band) {
    if (!band.on) return;
    const auto channel = channelOf(band.place);
    auto& list = channel == EqChannel::mid || channel == EqChannel::side ? midSide : plain;
    for (const auto& section : sections(band, rate_)) list.push_back({section, channel});
  };
  if (!request.bypass) {
    const auto bandCount = static_cast<int>(request.bands.size());
    // An index outside the bands counts as no solo. A valid solo plays without the preamp and the
    // correction.
    if (!request.solo || *request.solo < 0 || *request.solo >= bandCount) {
      gainDb = request.preampDb;
      for (const auto& band : request.correctionBands) add(band);
      for (const auto& band : request.bands) add(band);
    } else {
      // A soloed band is heard through its band-pass whether or not the band itself is on.
      add(soloBand(request.bands[static_cast<size_t>(*request.solo)]));
    }
  }

  std::vector<EqChannel> channels;
  coeffs_.clear();
  for (const auto* list : {&plain, &midSide})
    for (const auto& section : *list) {
      appendNormalised(coeffs_, section.coeffs);
      channels.push_back(section.channel);
    }
  if (channels != channels_ || plain.size() != plain_) state_.assign(channels.size() * 4, 0.0);
  channels_ = std::move(channels);
  plain_ = plain.size();
  inputGain_ = std::pow(10.0, gainDb / 20);
}

// Works in place on whole frames; an odd last sample is left untouched. Results are not clipped,
// so boosts can exceed ±1.
void EqDsp::process(std::span<float> samples) {
  const FlushDenormals flush;
  const size_t frames = samples.size() / 2;
  const size_t count = channels_.size();
  const double* c = coeffs_.data();
  double* s = state_.data();
  const auto* codes = channels_.data();
  for (size_t f = 0; f < frames; ++f) {
    double l = samples[2 * f] * inputGain_;
    double r = samples[2 * f + 1] * inputGain_;
    for (size_t i = 0; i < plain_; ++i) {
      const double* ci = c + 5 * i;
      // Four state values per section: the first pair serves left or mid, the second right or
      // side.
      double* si = s + 4 * i;
      switch (codes[i]) {
        case EqChannel::left:
          l = biquad(ci, si, l);
          break;
        case EqChannel::right:
          r = biquad(ci, si + 2, r);
          break;
        default:
          l = biquad(ci, si, l);
          r = biquad(ci, si + 2, r);
          break;
      }
    }
    if (plain_ < count) {
      // Halving here makes the plain sum and difference below restore the input: 0.8 and 0.2 give
      // 0.5 and 0.3, then 0.8 and 0.2 again.
      double m = (l + r) * 0.5;
      double d = (l - r) * 0.5;
      for (size_t i = plain_; i < count; ++i) {
        if (codes[i] == EqChannel::mid)
          m = biquad(c + 5 * i, s + 4 * i, m);
        else
          d = biquad(c + 5 * i, s + 4 * i + 2, d);
      }
      l = m + d;
      r = m - d;
    }
    samples[2 * f] = static_cast<float>(l);
    samples[2 * f + 1] = static_cast<float>(r);
  }
  flushState(state_);
}

void EqDsp::reset() { std::fill(state_.begin(), state_.end(), 0.0); }

// ---- EqTap ----

namespace {

constexpr std::int64_t kPreRoll = 8820;     // 0.2 s that only settles the filters
constexpr std::int64_t kJump = 22050;       // a read further past the window is a seek
constexpr std::int64_t kKeep = kEqPcmRate;  // about one second is kept

// Rounds to the nearest frame, so reads that share a boundary time meet without gap or overlap.
std::int64_t frameAt(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * kEqPcmRate)); }

}  // namespace

EqTap::EqTap(EqPcmRead read, EqDsp dsp) : read_(std::move(read)), dsp_(std::move(dsp)) {}

// Pads or trims what the source returns to the exact length, which keeps the window's frame count
// true. It advances the filter memory, so successive calls must be contiguous unless `dsp_` is
// reset. `from` is negative when the pre-roll reaches before the start.
std::vector<float> EqTap::filtered(std::int64_t from, std::int64_t to) {
  auto piece = read_(static_cast<double>(from) / kEqPcmRate, static_cast<double>(to) / kEqPcmRate);
  piece.resize(static_cast<size_t>(to - from) * 2, 0.0f);
  dsp_.process(piece);
  return piece;
}

std::vector<float> EqTap::read(double from, double to) {
  const auto start = frameAt(from);
  const auto end = frameAt(to);
  if (start >= end) return {};
  const auto windowEnd = start_ + windowFrames();
  // A span longer than the kept window could not be served from it once extended: it starts afresh as a seek does.
  if (window_.empty() || start < start_ || start > windowEnd + kJump || end - start > kKeep) {
    // Old filter memory belongs to other audio, so it is cleared and the filters settle over the
    // 8,820 frames ahead of `start`.
    dsp_.reset();
    start_ = start - kPreRoll;
    window_ = filtered(start_, end);
  } else if (end > windowEnd) {
    // Starts at the window's end even when `start` lies beyond it, so the filters hear the gap
    // too.
    auto piece = filtered(windowEnd, end);
    const auto pieceFrames = end - windowEnd;
    // Old frames fill what the new piece leaves of `kKeep`; a longer piece is kept whole and the
    // old window dropped. As the request is no longer than `kKeep`, it still fits.
    const auto keep = std::min(windowFrames(), std::max<std::int64_t>(0, kKeep - pieceFrames));
    std::vector<float> next;
    next.reserve(static_cast<size_t>(keep + pieceFrames) * 2);
    next.insert(next.end(), window_.end() - keep * 2, window_.end());
    next.insert(next.end(), piece.begin(), piece.end());
    window_ = std::move(next);
    start_ = windowEnd - keep;
  }
  std::vector<float> out(static_cast<size_t>(end - start) * 2, 0.0f);
  const auto first = std::max(start, start_);
  const auto last = std::min(end, start_ + windowFrames());
  if (first < last)
    std::copy(window_.begin() + (first - start_) * 2, window_.begin() + (last - start_) * 2,
              out.begin() + (first - start) * 2);
  return out;
}

// ---- EqDynamics ----

namespace {

constexpr double kStill = 3e-5;

// Bands failing this test get no follower, so `reading` returns none for them.
bool followed(const EqBand& band) {
  return band.dyn && band.on && band.place == EqPlace::both &&
         (band.shape == EqShape::bell || band.shape == EqShape::lowShelf || band.shape == EqShape::highShelf);
}

// The band whose output the follower measures: the part of the spectrum the band acts on.
EqBand detectorOf(const EqBand& band) {
  // A low shelf acts below its frequency, so its detector is a high cut there, and the reverse for
  // a high shelf. The cuts take their Q from the slope, not from `q`.
  switch (band.shape) {
    case EqShape::lowShelf:
      return EqBand{.shape = EqShape::highCut, .freq = band.freq, .gain = 0, .q = 1, .slope = 12};
    case EqShape::highShelf:
      return EqBand{.shape = EqShape::lowCut, .freq = band.freq, .gain = 0, .q = 1, .slope = 12};
    default:
      return EqBand{.shape = EqShape::bandPass, .freq = band.freq, .gain = 0, .q = band.q, .slope = 24};
  }
}

double levelDb(double envelope) { return 20 * std::log10(std::max(envelope, 1e-6)); }

}  // namespace

EqDynamics::EqDynamics(double rate) : rate_(rate) {}

// Puts the detector after the band's own filters, so the level includes the band's set gain. The
// memory survives while the number of sections in both parts is unchanged.
void EqDynamics::Follower::tune(const EqBand& next, double rate, double preampDb) {
  band = next;
  const auto ownSections = sections(band, rate);
  const auto detector = sections(detectorOf(band), rate);
  const auto oldSize = coeffs.size();
  const auto oldOwn = own;
  coeffs.clear();
  for (const auto& s : ownSections) appendNormalised(coeffs, s);
  for (const auto& s : detector) appendNormalised(coeffs, s);
  own = ownSections.size();
  if (coeffs.size() != oldSize || own != oldOwn) state.assign(coeffs.size() / 5 * 4, 0.0);
  inputGain = std::pow(10.0, preampDb / 20);
  // The share of the remaining distance covered per sample: 10 ms at 48 kHz is 480 samples, giving
  // 0.0021, so about 63 % of a step is covered in 10 ms.
  attack = 1 - std::exp(-1 / (band.attack * rate / 1000));
  release = 1 - std::exp(-1 / (band.release * rate / 1000));
}

void EqDynamics::Follower::add(std::span<const float> samples) {
  const FlushDenormals flush;
  const size_t frames = samples.size() / 2;
  const size_t count = coeffs.size() / 5;
  for (size_t f = 0; f < frames; ++f)
    for (int ch = 0; ch < 2; ++ch) {
      double y = samples[2 * f + static_cast<size_t>(ch)] * inputGain;
      for (size_t i = 0; i < count; ++i) y = biquad(&coeffs[5 * i], &state[4 * i + 2 * static_cast<size_t>(ch)], y);
      const double v = std::abs(y);
      auto& env = envelope[ch];
      env += (v - env) * (v > env ? attack : release);
    }
  flushState(state);
}

void EqDynamics::retune(const EqChainRequest* request) {
  request_ = request ? std::optional(*request) : std::nullopt;
  std::map<int, Follower> next;
  if (request && request->dynamicOk) {
    for (size_t i = 0; i < request->bands.size(); ++i) {
      const auto& band = request->bands[i];
      if (!followed(band)) continue;
      const int index = static_cast<int>(i);
      auto found = followers_.find(index);
      // The same index with the same shape keeps its envelope, so a meter does not drop to zero on
      // each edit.
      Follower follower =
          found != followers_.end() && found->second.band.shape == band.shape ? std::move(found->second) : Follower{};
      follower.tune(band, rate_, request->preampDb);
      next.emplace(index, std::move(follower));
    }
  }
  followers_ = std::move(next);
}

void EqDynamics::add(std::span<const float> samples) {
  for (auto& [index, follower] : followers_) follower.add(samples);
}

// Lets the envelopes fall as if silence had been fed: 0.1 s at a release of 100 ms leaves 37 %.
void EqDynamics::settle(double seconds) {
  for (auto& [index, follower] : followers_) {
    const double fall = std::exp(-seconds / (follower.band.release / 1000));
    follower.envelope[0] *= fall;
    follower.envelope[1] *= fall;
  }
}

std::optional<EqMeterReading> EqDynamics::reading(int index) const {
  const auto found = followers_.find(index);
  if (found == followers_.end()) return std::nullopt;
  const auto& follower = found->second;
  EqMeterReading reading{.left = levelDb(follower.envelope[0]), .right = levelDb(follower.envelope[1])};
  // Under bypass or solo the levels are still reported, but no gain is set.
  const bool active = request_ && !request_->bypass && !request_->solo;
  if (active) reading.gain = gainFor(follower.band, std::max(reading.left, reading.right));
  return reading;
}

double EqDynamics::gainFor(const EqBand& band, double levelDb) {
  const double over = levelDb - band.threshold;
  if (over <= 0 || band.range == 0) return 0;
  // The range caps the amount and gives the direction: threshold −30, level −24 and range −4 make
  // 6 dB over, so −4 dB.
  return std::min(over, std::abs(band.range)) * (band.range > 0 ? 1 : -1);
}

// Also true when there are no followers.
bool EqDynamics::still() const {
  return std::ranges::all_of(followers_, [](const auto& entry) {
    return entry.second.envelope[0] < kStill && entry.second.envelope[1] < kStill;
  });
}

}  // namespace eq
