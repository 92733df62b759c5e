/*
 * Checks the ffmpeg filter text that buildEqChain makes from a request, and when a playing chain
 * can be changed without a rebuild. Each filter has fixed parameters, which belong to the chain's
 * structure, and live ones, which can be sent as commands. The tests compare whole texts, single
 * filters picked by label, or the commands between two chains. The last test switches the process
 * locale for a while and puts it back before it judges the results.
 */
#include "eq/eq_chain.hpp"

#include <clocale>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "eq/eq_import.hpp"
#include "eq/eq_numbers.hpp"
#include "support/audio_fixtures.hpp"

namespace eq {
namespace {

// The limiter stage as it reads with a gain of 1 and latencyOk set. Without latencyOk the attack
// is 0.1 and the latency option is left out, so this text fits only requests like the one below.
constexpr std::string_view kLimiterStage =
    "volume@limin=precision=double:volume=1,"
    "alimiter@lim=limit=0.944061:attack=5:release=80:level=0:asc=0:latency=1,"
    "volume@limout=precision=double:volume=1";

EqChainRequest oneBell() {
  return {.bands = {EqBand{.freq = 1000, .gain = 3, .q = 1.41}}, .preampDb = -3, .limiterGain = 1.0, .latencyOk = true};
}

// The filters of a chain whose label starts with `prefix`.
std::vector<EqFilter> labelled(const EqChain& chain, std::string_view prefix) {
  std::vector<EqFilter> out;
  // The match is by prefix and keeps the chain's order, so "b1" also finds "b1d" and "b1s0", and
  // "lim" finds limin, lim and limout, with the limiter itself at index 1.
  for (const auto& filter : chain.filters())
    if (filter.label.starts_with(prefix)) out.push_back(filter);
  return out;
}

std::string value(const EqParams& params, std::string_view key) {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return "(none)";
}

// The preamp of -3 dB is written as a linear factor: 10^(-3/20) = 0.707946.
TEST(EqChainTest, OneBellMakesTheWholeText) {
  const auto chain = buildEqChain(oneBell());
  EXPECT_EQ(chain->af(),
            "@kzeq:lavfi=[aformat@rates=sample_rates=44100|48000|88200|96000|176400|192000|352800|384000,"
            "volume@pre=precision=double:volume=0.707946,"
            "equalizer@b0=t=q:r=f64:f=1000:w=1.41:g=3:m=1," +
                std::string(kLimiterStage) + "]:o=[threads=1]");
  // The structure holds the fixed parameters alone: f, w, g and m of the bell and the volumes are
  // absent, since changing them doesn't need a new graph.
  EXPECT_EQ(
      chain->structure(),
      "aformat@rates(sample_rates=44100|48000|88200|96000|176400|192000|352800|384000),volume@pre(precision=double),"
      "equalizer@b0(t=q:r=f64),volume@limin(precision=double),"
      "alimiter@lim(limit=0.944061:attack=5:release=80:level=0:asc=0:latency=1),volume@limout(precision=double)");
  EXPECT_EQ(EqChain::empty()->af(), "");
  EXPECT_EQ(EqChain::empty()->structure(), "");
  EXPECT_TRUE(EqChain::empty()->allValues().empty());
}

TEST(EqChainTest, BandsBecomeTheirFilters) {
  EqChainRequest request{
      .bands = {EqBand{.shape = EqShape::tilt, .freq = 500, .gain = 6},
                EqBand{.shape = EqShape::lowCut, .freq = 30, .q = 5, .slope = 96},
                EqBand{.shape = EqShape::notch, .freq = 60, .q = 8, .place = EqPlace::right},
                EqBand{.shape = EqShape::bandPass, .freq = 2500.126, .on = false}},
      .correctionBands = {EqBand{.shape = EqShape::highShelf, .freq = 8000, .gain = -2.5, .q = 0.7}}};
  const auto chain = buildEqChain(request);
  const auto specs = [&](std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& filter : labelled(*chain, prefix)) out.push_back(filter.spec());
    return out;
  };
  EXPECT_EQ(specs("c0"), std::vector<std::string>{"highshelf@c0=t=q:r=f64:f=8000:w=0.7:g=-2.5:m=1"});
  // A tilt is two shelves at one frequency with half the gain each, in opposite directions: 6 dB
  // becomes -3 below and +3 above.
  EXPECT_EQ(specs("b0"), (std::vector<std::string>{"lowshelf@b0l=t=q:r=f64:f=500:w=0.5:g=-3:m=1",
                                                   "highshelf@b0h=t=q:r=f64:f=500:w=0.5:g=3:m=1"}));
  // A cut of 96 dB per octave is eight second-order sections of 12 dB each. Their widths are the
  // Butterworth values, 0.5024 to 5.1011, so the band's own q of 5 doesn't appear.
  const auto cut = labelled(*chain, "b1");
  ASSERT_EQ(cut.size(), 8u);
  EXPECT_EQ(cut[0].spec(), "highpass@b1s0=t=q:r=f64:p=2:w=0.5024:f=30:m=1");
  EXPECT_EQ(cut[7].spec(), "highpass@b1s7=t=q:r=f64:p=2:w=5.1011:f=30:m=1");
  EXPECT_EQ(specs("b2"), std::vector<std::string>{"bandreject@b2=t=q:r=f64:c=FR:f=60:w=8:m=1"});
  // A band that is off stays in the chain with m=0, so it can be switched on by a command. The
  // frequency is rounded to two decimals.
  EXPECT_EQ(specs("b3"), std::vector<std::string>{"bandpass@b3=t=q:r=f64:f=2500.13:w=1:m=0"});
  // The correction comes first, then the preset bands; no mid or side band, so no conversion around them.
  EXPECT_EQ(chain->filters()[2].label, "c0");
  EXPECT_TRUE(labelled(*chain, "ms").empty());
}

// Mid bands are gathered behind the others so that one pair of conversions serves them. Labels
// keep the band's index in the request, which is why b2 comes before b1.
TEST(EqChainTest, MidAndSideBandsSitBetweenTheConversions) {
  const auto chain = buildEqChain({.bands = {EqBand{.gain = 2}, EqBand{.freq = 200, .gain = 3, .place = EqPlace::mid},
                                             EqBand{.gain = 1, .place = EqPlace::left}}});
  std::vector<std::string> names;
  for (const auto& filter : chain->filters()) names.push_back(filter.name());
  EXPECT_EQ(names, (std::vector<std::string>{"aformat@rates", "volume@pre", "equalizer@b0", "equalizer@b2",
                                             "stereotools@msin", "equalizer@b1", "stereotools@msout", "volume@limin",
                                             "alimiter@lim", "volume@limout"}));
  EXPECT_EQ(chain->filters()[4].spec(), "stereotools@msin=mode=lr>ms");
  // Both bands name channel FL, but it means different things: between the conversions FL carries
  // the mid signal, while b2 sits before them and works on the real left channel.
  EXPECT_EQ(value(chain->filters()[5].fixed, "c"), "FL");
  EXPECT_EQ(value(chain->filters()[3].fixed, "c"), "FL");
}

TEST(EqChainTest, BypassSilencesEveryBandAndWinsOverSolo) {
  auto request = oneBell();
  request.bands.push_back(EqBand{.gain = 4, .dyn = true, .range = -6});
  request.dynamicOk = true;
  request.bypass = true;
  request.solo = 0;
  const auto chain = buildEqChain(request);
  EXPECT_TRUE(labelled(*chain, "solo").empty()) << "a held bypass plays flat, solo or not";
  // Bypass changes live values alone: unity preamp, m=0 and a threshold of 100 for the dynamic
  // part. The structure comparison below shows that the graph is the same with and without it.
  EXPECT_EQ(value(labelled(*chain, "pre")[0].live, "volume"), "1");
  EXPECT_EQ(value(labelled(*chain, "b0")[0].live, "m"), "0");
  EXPECT_EQ(value(labelled(*chain, "b1")[0].live, "m"), "0");
  EXPECT_EQ(value(labelled(*chain, "b1d")[0].live, "threshold"), "100");
  EXPECT_EQ(labelled(*chain, "lim").size(), 3u) << "the limiter stage stays";

  // Solo replaces the preamp, bands and limiter with a single bandpass at the band's frequency and
  // q.
  request.bypass = false;
  const auto solo = buildEqChain(request);
  EXPECT_EQ(solo->af(),
            "@kzeq:lavfi=[aformat@rates=sample_rates=44100|48000|88200|96000|176400|192000|352800|384000,"
            "bandpass@solo=t=q:r=f64:f=1000:w=1.41]:o=[threads=1]");
  request.solo = 2;
  EXPECT_EQ(buildEqChain(request)->structure(), chain->structure()) << "a solo out of range is ignored";
  request.solo = -1;
  EXPECT_EQ(buildEqChain(request)->structure(), chain->structure());
  // The copied band still has q 1.41, but a cut is soloed with a width of 0.7 instead.
  request.bands[0] = request.bands[0].copyWith({.shape = EqShape::highCut});
  request.solo = 0;
  EXPECT_EQ(value(labelled(*buildEqChain(request), "solo")[0].live, "w"), "0.7");
}

TEST(EqChainTest, DynamicBandsFollowTheirLevelWhereFfmpegCan) {
  const EqBand dynamic{.freq = 1000, .gain = 2, .q = 2, .dyn = true, .threshold = -30, .range = -6};
  EqChainRequest request{
      .bands = {dynamic, dynamic.copyWith({.range = -1.5}), dynamic.copyWith({.place = EqPlace::left}),
                dynamic.copyWith({.shape = EqShape::tilt}),
                dynamic.copyWith({.shape = EqShape::highShelf, .range = 3})},
      .dynamicOk = true};
  const auto chain = buildEqChain(request);
  const auto active = labelled(*chain, "b0d");
  ASSERT_EQ(active.size(), 1u);
  // The threshold is linear, 10^(-30/20) = 0.031623, and the sign of the range goes into the mode:
  // negative cuts, positive boosts.
  EXPECT_EQ(active[0].spec(),
            "adynamicequalizer@b0d=ratio=0.5:auto=disabled:tftype=bell:dftype=bandpass:threshold=0.031623:"
            "dfrequency=1000:tfrequency=1000:dqfactor=2:tqfactor=2:range=3:attack=20:release=200:mode=cutabove");
  // A range as small as -1.5 dB leaves the dynamic filter idle, at the same threshold of 100 that
  // bypass uses, but still in the graph.
  const auto quiet = labelled(*chain, "b1d");
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(value(quiet[0].live, "threshold"), "100");
  EXPECT_EQ(value(quiet[0].live, "range"), "1");
  EXPECT_TRUE(labelled(*chain, "b2d").empty()) << "one channel";
  EXPECT_TRUE(labelled(*chain, "b3").size() == 2) << "a tilt has no dynamic part";
  const auto shelf = labelled(*chain, "b4d");
  ASSERT_EQ(shelf.size(), 1u);
  EXPECT_EQ(value(shelf[0].live, "mode"), "boostabove");
  EXPECT_EQ(value(shelf[0].fixed, "dftype"), "highpass");

  request.dynamicOk = false;
  const auto still = buildEqChain(request);
  for (const auto& filter : still->filters()) EXPECT_NE(filter.filter, "adynamicequalizer");
}

// The input gain is held between 1/64 and 1, and a missing or NaN gain takes the lower end. The
// output volume is the reciprocal, so the two multiply to 1 and the level around the limiter is
// unchanged, as with 0.5 and 2.
TEST(EqChainTest, LimiterGainIsHeldToItsRange) {
  auto request = oneBell();
  request.latencyOk = false;
  for (const auto& [gain, in, out] : {std::tuple{std::optional<double>(0.001), "0.015625", "64"},
                                      {std::nullopt, "0.015625", "64"},
                                      {std::numeric_limits<double>::quiet_NaN(), "0.015625", "64"},
                                      {2.0, "1", "1"},
                                      {0.5, "0.5", "2"}}) {
    request.limiterGain = gain;
    const auto chain = buildEqChain(request);
    EXPECT_EQ(value(labelled(*chain, "limin")[0].live, "volume"), in);
    EXPECT_EQ(value(labelled(*chain, "limout")[0].live, "volume"), out);
    EXPECT_EQ(labelled(*chain, "lim")[1].spec(), "alimiter@lim=limit=0.944061:attack=0.1:release=80:level=0:asc=0");
  }
}

TEST(EqChainTest, LiveChangesNeedTheSameGraph) {
  const auto before = buildEqChain(oneBell());
  // An empty list means there is nothing to send; nullopt, as further down, means the graph
  // differs and commands can't bridge it. Callers must tell the two apart.
  EXPECT_EQ(before->commandsFrom(*before), std::vector<EqCommand>{});

  auto request = oneBell();
  request.bands[0] = request.bands[0].copyWith({.gain = -1.25});
  EXPECT_EQ(buildEqChain(request)->commandsFrom(*before), (std::vector<EqCommand>{{"g", "-1.25", "equalizer@b0"}}));

  // The gain is back at its first value, so no gain command appears. Commands follow the order of
  // the filters in the chain.
  request.bands[0] = request.bands[0].copyWith({.gain = 3, .on = false});
  request.preampDb = 0;
  EXPECT_EQ(buildEqChain(request)->commandsFrom(*before),
            (std::vector<EqCommand>{{"volume", "1", "volume@pre"}, {"m", "0", "equalizer@b0"}}));

  for (const auto& edit : {EqBandEdit{.shape = EqShape::lowShelf}, EqBandEdit{.place = EqPlace::right}}) {
    auto changed = oneBell();
    changed.bands[0] = changed.bands[0].copyWith(edit);
    EXPECT_EQ(buildEqChain(changed)->commandsFrom(*before), std::nullopt);
  }
  // Going from 12 to 24 dB adds a section, so the filters themselves no longer line up.
  auto slope = EqChainRequest{.bands = {EqBand{.shape = EqShape::lowCut, .slope = 12}}};
  const auto cut = buildEqChain(slope);
  slope.bands[0].slope = 24;
  EXPECT_EQ(buildEqChain(slope)->commandsFrom(*cut), std::nullopt);

  const auto all = before->allValues();
  // Seven values: the preamp's volume, the bell's f, w, g and m, and the two volumes around the
  // limiter. The limiter has no live ones.
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0], (EqCommand{"volume", "0.707946", "volume@pre"}));
  EXPECT_EQ(all[1], (EqCommand{"f", "1000", "equalizer@b0"}));
  EXPECT_EQ(all.back(), (EqCommand{"volume", "1", "volume@limout"}));
}

// C functions such as printf and strtod follow the process locale, and under a German one they
// would write 0,7 and stop reading at the point. Filter texts, saved JSON and exported files must
// keep the point whatever the locale is.
TEST(EqChainTest, TextsAreTheSameUnderACommaDecimalLocale) {
  const auto folder = fixtures::testFolder();
  std::string errors;
  // Debian's locale sources are at hand even where no locale is compiled; compile one privately.
  ASSERT_EQ(
      fixtures::run({"localedef", "-i", "de_DE", "-f", "UTF-8", (folder / "de_DE.UTF-8").string()}, nullptr, &errors),
      0)
      << errors;
  auto request = oneBell();
  request.bands.push_back(EqBand{.shape = EqShape::highShelf, .freq = 8123.5, .gain = -2.75, .q = 0.7071});
  const auto profile = EqProfile::make("Mine", request.bands, nullptr, false, -1.5);
  // The reference texts are made before the switch, from values with fractions, so that a decimal
  // comma would show.
  const auto af = buildEqChain(request)->af();
  const auto json = base::json::dump(profile->toJson());
  const auto exported = exportParametricEq(request.bands);

  // glibc looks in LOCPATH when setlocale is called, so it must be set first. The check of the
  // decimal point proves that the switch took effect; otherwise the comparisons would pass without
  // testing anything.
  setenv("LOCPATH", folder.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  const auto localAf = buildEqChain(request)->af();
  const auto localJson = base::json::dump(profile->toJson());
  const auto readBack = base::json::dump(EqProfile::fromJson(base::json::parse(json))->toJson());
  const auto typed = parseEqNumber("-3.5");
  const auto localExport = exportParametricEq(request.bands);
  const auto imported = parseEqFile(exported).bands;
  // The locale belongs to the whole process, so it is restored before the comparisons and doesn't
  // leak into later tests.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");

  EXPECT_EQ(localAf, af);
  EXPECT_EQ(localJson, json);
  EXPECT_EQ(readBack, json);
  EXPECT_EQ(typed, -3.5);
  EXPECT_EQ(localExport, exported);
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(imported[1].freq, 8123.5);
}

}  // namespace
}  // namespace eq
