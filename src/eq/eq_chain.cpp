/*
 * Turns a request into an ordered list of FFmpeg filters, the text that sets the graph and the
 * commands that adjust it while it runs. Bands are sorted into a stereo and a mid/side list, then
 * framed by the preamp in front and the limiter behind. Each filter splits its parameters into
 * live and fixed ones. The fixed ones enter the structure key, and two chains with equal keys can
 * be bridged by live commands; otherwise the graph has to be set anew.
 */
#include "eq/eq_chain.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "eq/eq_curve.hpp"
#include "eq/eq_numbers.hpp"

namespace eq {

namespace {

constexpr std::string_view kRates = "44100|48000|88200|96000|176400|192000|352800|384000";

std::string joined(const EqParams& params) {
  // Nothing is escaped, so keys and values must not contain the separators of the graph text, such
  // as ":" or ",".
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += ':';
    out += key;
    out += '=';
    out += value;
  }
  return out;
}

EqFilter lowRates() { return {"aformat", "rates", {}, {{"sample_rates", std::string(kRates)}}}; }

EqFilter volumeFilter(std::string label, double linear) {
  // The level is live, so it can move without a new graph; the precision is part of the structure.
  return {"volume", std::move(label), {{"volume", fixedNumber(linear, 6)}}, {{"precision", "double"}}};
}

std::optional<std::string> channelOf(EqPlace place) {
  switch (place) {
    case EqPlace::both:
      return std::nullopt;
    // Between the two `stereotools` filters the left channel carries mid and the right one side,
    // so those places reuse FL and FR. No value means no "c" entry, which leaves the filter on all
    // channels.
    case EqPlace::left:
    case EqPlace::mid:
      return "FL";
    case EqPlace::right:
    case EqPlace::side:
      return "FR";
  }
  return std::nullopt;
}

bool onMidSide(EqPlace place) { return place == EqPlace::mid || place == EqPlace::side; }

struct BandLists {
  std::vector<EqFilter> stereo;
  std::vector<EqFilter> midSide;
};

// The filters of one band, with base label `label`, added to the list its place belongs to.
void addBand(const EqBand& band, const std::string& label, const EqChainRequest& request, BandLists& lists) {
  auto& out = onMidSide(band.place) ? lists.midSide : lists.stereo;
  // A band that is off or bypassed stays in the graph with mix 0, so switching it is a live
  // change.
  const std::string mix = !request.bypass && band.on ? "1" : "0";
  // With "t" set to "q", the width "w" is read as a Q. These entries are fixed, as is the channel
  // added next, so moving a band from left to right changes the structure.
  EqParams common = {{"t", "q"}, {"r", "f64"}};
  if (const auto channel = channelOf(band.place)) common.emplace_back("c", *channel);
  const std::string f = fixedNumber(band.freq, 2);
  const std::string q = fixedNumber(band.q, 4);
  const std::string g = fixedNumber(band.gain, 2);
  const auto gained = [&](std::string filter, std::string name, std::string w, std::string gain) {
    out.push_back({std::move(filter),
                   std::move(name),
                   {{"f", f}, {"w", std::move(w)}, {"g", std::move(gain)}, {"m", mix}},
                   common});
  };
  switch (band.shape) {
    case EqShape::bell:
      gained("equalizer", label, q, g);
      break;
    case EqShape::lowShelf:
      gained("lowshelf", label, q, g);
      break;
    case EqShape::highShelf:
      gained("highshelf", label, q, g);
      break;
    case EqShape::tilt:
      // A tilt is two shelves at one frequency with opposite halves of the gain: 6 dB gives -3.00
      // below and 3.00 above. The width is constant, so the band's own q has no effect.
      gained("lowshelf", label + "l", "0.5", fixedNumber(-band.gain / 2, 2));
      gained("highshelf", label + "h", "0.5", fixedNumber(band.gain / 2, 2));
      break;
    case EqShape::lowCut:
    case EqShape::highCut: {
      const auto* filter = band.shape == EqShape::lowCut ? "highpass" : "lowpass";
      // A cut is a cascade of two-pole sections, labelled "b0s0", "b0s1" and so on, one for each Q
      // returned. The Qs are fixed entries, so a slope with other sections needs a new graph.
      const auto qs = cutSectionQs(band.slope);
      for (size_t k = 0; k < qs.size(); ++k) {
        EqParams fixed = common;
        fixed.emplace_back("p", "2");
        fixed.emplace_back("w", fixedNumber(qs[k], 4));
        out.push_back({filter, fmt::format("{}s{}", label, k), {{"f", f}, {"m", mix}}, std::move(fixed)});
      }
      break;
    }
    case EqShape::bandPass:
      out.push_back({"bandpass", label, {{"f", f}, {"w", q}, {"m", mix}}, common});
      break;
    case EqShape::notch:
      out.push_back({"bandreject", label, {{"f", f}, {"w", q}, {"m", mix}}, common});
      break;
  }

  const bool dynamicShape =
      band.shape == EqShape::bell || band.shape == EqShape::lowShelf || band.shape == EqShape::highShelf;
  // These conditions decide whether the dynamic filter exists, so changing one of them changes the
  // structure. On, bypass and range only change its live values.
  if (!request.dynamicOk || !band.dyn || !dynamicShape || band.place != EqPlace::both) return;
  // The filter gets half the range but at least 1, so a range under 2 dB could not be met and
  // counts as inactive.
  const bool active = !request.bypass && band.on && std::abs(band.range) >= 2;
  const auto [tftype, dftype] = band.shape == EqShape::bell       ? std::pair{"bell", "bandpass"}
                                : band.shape == EqShape::lowShelf ? std::pair{"lowshelf", "lowpass"}
                                                                  : std::pair{"highshelf", "highpass"};
  // Inactive means the threshold 100 in place of the band's own. A threshold of -30 dB becomes
  // 0.031623, and a range of -4 becomes 2.00 with mode "cutabove": the sign goes into the mode.
  out.push_back({"adynamicequalizer",
                 label + "d",
                 {{"threshold", active ? fixedNumber(std::pow(10.0, band.threshold / 20), 6) : "100"},
                  {"dfrequency", f},
                  {"tfrequency", f},
                  {"dqfactor", q},
                  {"tqfactor", q},
                  {"range", fixedNumber(std::max(std::abs(band.range) / 2, 1.0), 2)},
                  {"attack", fixedNumber(band.attack, 2)},
                  {"release", fixedNumber(band.release, 2)},
                  {"mode", band.range >= 0 ? "boostabove" : "cutabove"}},
                 {{"ratio", "0.5"}, {"auto", "disabled"}, {"tftype", tftype}, {"dftype", dftype}}});
}

EqChainPtr soloChain(const EqBand& soloed) {
  // Frequency and width are the live entries and the fixed ones are constant, so going from one
  // soloed band to another needs no new graph. Preamp and limiter are left out.
  const auto band = soloBand(soloed);
  return std::make_shared<const EqChain>(std::vector<EqFilter>{
      lowRates(),
      {"bandpass",
       "solo",
       {{"f", fixedNumber(band.freq, 2)}, {"w", fixedNumber(band.q, 4)}},
       {{"t", "q"}, {"r", "f64"}}},
  });
}

}  // namespace

std::string EqFilter::name() const { return filter + "@" + label; }

std::string EqFilter::spec() const {
  std::string entries = joined(fixed);
  const std::string values = joined(live);
  // Either part may be empty; the colon is added only between two that are not.
  if (!entries.empty() && !values.empty()) entries += ':';
  entries += values;
  return name() + "=" + entries;
}

EqChain::EqChain(std::vector<EqFilter> filters) : filters_(std::move(filters)) {
  if (filters_.empty()) return;
  std::string specs;
  for (const auto& filter : filters_) {
    if (!specs.empty()) {
      specs += ',';
      structure_ += ',';
    }
    specs += filter.spec();
    // Live values are left out on purpose: the preamp appears as "volume@pre(precision=double)" at
    // whatever level.
    structure_ += filter.name() + "(" + joined(filter.fixed) + ")";
  }
  af_ = fmt::format("@{}:lavfi=[{}]:o=[threads=1]", kEqEntryLabel, specs);
}

const EqChainPtr& EqChain::empty() {
  static const EqChainPtr none = std::make_shared<const EqChain>(std::vector<EqFilter>{});
  return none;
}

std::vector<EqCommand> EqChain::allValues() const {
  std::vector<EqCommand> out;
  for (const auto& filter : filters_)
    for (const auto& [key, value] : filter.live) out.push_back({key, value, filter.name()});
  return out;
}

std::optional<std::vector<EqCommand>> EqChain::commandsFrom(const EqChain& previous) const {
  // Equal structures mean the same filters in the same order, which makes pairing them by index
  // below valid. No value tells the caller to set the whole graph, while an empty list means there
  // is nothing to send.
  if (structure_ != previous.structure_) return std::nullopt;
  std::vector<EqCommand> out;
  for (size_t i = 0; i < filters_.size(); ++i) {
    const auto& filter = filters_[i];
    const auto& before = previous.filters_[i].live;
    for (const auto& [key, value] : filter.live) {
      const auto old = std::ranges::find(before, key, &std::pair<std::string, std::string>::first);
      // Values are compared as formatted text, so a change lost in rounding sends no command.
      if (old == before.end() || old->second != value) out.push_back({key, value, filter.name()});
    }
  }
  return out;
}

EqChainPtr buildEqChain(const EqChainRequest& request) {
  // Bypass wins over solo: a held bypass plays the flat chain, as the plot and the preview show it.
  if (!request.bypass && request.solo && *request.solo >= 0 &&
      static_cast<size_t>(*request.solo) < request.bands.size())
    return soloChain(request.bands[static_cast<size_t>(*request.solo)]);

  // The prefixes "c" and "b" keep filter names unique across the two sets. Correction bands come
  // first within each list, but stereo bands of both sets run before any mid/side band.
  BandLists lists;
  for (size_t i = 0; i < request.correctionBands.size(); ++i)
    addBand(request.correctionBands[i], fmt::format("c{}", i), request, lists);
  for (size_t i = 0; i < request.bands.size(); ++i) addBand(request.bands[i], fmt::format("b{}", i), request, lists);

  const double preamp = std::pow(10.0, (request.bypass ? 0.0 : request.preampDb) / 20);
  // The lower bound keeps `1 / gain` at 64 or less and rules out division by zero. A missing or
  // non-finite gain takes that bound.
  const double gain = request.limiterGain && std::isfinite(*request.limiterGain)
                          ? std::clamp(*request.limiterGain, 1.0 / 64, 1.0)
                          : 1.0 / 64;

  std::vector<EqFilter> filters;
  // The 7 covers the rates, the preamp, the two mid/side conversions and the three limiter stages.
  filters.reserve(lists.stereo.size() + lists.midSide.size() + 7);
  filters.push_back(lowRates());
  filters.push_back(volumeFilter("pre", preamp));
  std::ranges::move(lists.stereo, std::back_inserter(filters));
  // The conversions are there only when needed, so the first mid/side band changes the structure.
  if (!lists.midSide.empty()) {
    filters.push_back({"stereotools", "msin", {}, {{"mode", "lr>ms"}}});
    std::ranges::move(lists.midSide, std::back_inserter(filters));
    filters.push_back({"stereotools", "msout", {}, {{"mode", "ms>lr"}}});
  }
  filters.push_back(volumeFilter("limin", gain));
  // The gains around the limiter cancel, so they only move the level at which it acts: about 0.944
  // at gain 1, and about 1.888 at gain 0.5. "level" is 0 because automatic levelling would upset
  // that balance.
  EqParams limiter = {{"limit", fixedNumber(eqLimiterCeiling, 6)},
                      {"attack", request.latencyOk ? "5" : "0.1"},
                      {"release", "80"},
                      {"level", "0"},
                      {"asc", "0"}};
  // Added only when supported, since FFmpeg rejects a filter with an unknown option.
  if (request.latencyOk) limiter.emplace_back("latency", "1");
  filters.push_back({"alimiter", "lim", {}, std::move(limiter)});
  filters.push_back(volumeFilter("limout", 1 / gain));
  return std::make_shared<const EqChain>(std::move(filters));
}

}  // namespace eq
