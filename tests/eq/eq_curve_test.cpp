/*
 * Checks the arithmetic behind the equalizer's drawn curves and the figures taken from them. A
 * band becomes filter sections at a sample rate, the sections give a response in dB, and a curve
 * model adds up the responses over one fixed grid of frequencies. The automatic preamp, the
 * loudness change and the graphic sets are worked out from such bands as well. Responses on the
 * grid come from a cache shared by the whole process, so the tests of it tell "the same object"
 * from "equal values".
 */
#include "eq/eq_curve.hpp"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace eq {
namespace {

// One frequency is asked for, so the list that comes back holds one value, in dB.
double at(const EqBand& band, double freq) { return bandResponse(band, std::vector{freq})[0]; }

TEST(EqCurveTest, GridSpansTheAudibleRangeOnALogAxis) {
  const auto& grid = curveGrid();
  ASSERT_EQ(grid.size(), 160u);
  EXPECT_EQ(grid.front(), 20);
  EXPECT_EQ(grid.back(), 20000);
  // Neighbouring points stand in a fixed ratio: 159 steps cover a factor of 1000, so the second is
  // 20 × 1000^(1/159), about 20.888. The two ends are compared exactly and may carry no rounding
  // error.
  EXPECT_NEAR(grid[1], 20.888, 0.001);
}

TEST(EqCurveTest, ShapesMeetTheirDesigns) {
  struct Case {
    EqBand band;
    double freq = 0;
    double db = 0;
  };
  // A shelf has half its gain at its corner, 3 of 6 dB at 100 Hz. A tilt turns about its frequency
  // and reaches half its gain, with opposite signs, at the two ends. A cut is 3.01 dB down at its
  // corner whatever its slope, and the 48 dB slope is 48.2 dB down an octave below.
  const Case cases[] = {
      {{.freq = 1000, .gain = 6, .q = 1.41}, 1000, 6},
      {{.freq = 1000, .gain = -9, .q = 4}, 1000, -9},
      {{.shape = EqShape::lowShelf, .freq = 100, .gain = 6, .q = 0.7071}, 20, 6},
      {{.shape = EqShape::lowShelf, .freq = 100, .gain = 6, .q = 0.7071}, 100, 3},
      {{.shape = EqShape::highShelf, .freq = 4000, .gain = -6, .q = 0.7071}, 20000, -6},
      {{.shape = EqShape::tilt, .freq = 500, .gain = 6}, 20, -3},
      {{.shape = EqShape::tilt, .freq = 500, .gain = 6}, 500, 0},
      {{.shape = EqShape::tilt, .freq = 500, .gain = 6}, 20000, 3},
      {{.shape = EqShape::highCut, .freq = 1000, .slope = 12}, 1000, -3.01},
      {{.shape = EqShape::lowCut, .freq = 1000, .slope = 24}, 1000, -3.01},
      {{.shape = EqShape::lowCut, .freq = 1000, .slope = 96}, 1000, -3.01},
      {{.shape = EqShape::lowCut, .freq = 1000, .slope = 48}, 500, -48.2},
      {{.shape = EqShape::bandPass, .freq = 1000, .gain = 5, .q = 2}, 1000, 0},
      {{.shape = EqShape::notch, .freq = 1000, .q = 2}, 1000, -120},
  };
  // A notch lets nothing through at its centre, where the response stops at a floor of -120 dB;
  // that value must be met exactly, the others within 0.15 dB.
  for (const auto& c : cases)
    EXPECT_NEAR(at(c.band, c.freq), c.db, c.db == -120 ? 0 : 0.15) << c.band.debugText() << " at " << c.freq;
}

TEST(EqCurveTest, CutsCascadeTheirSections) {
  for (const int slope : {12, 24, 48, 96}) {
    const auto cut = sections(EqBand{.shape = EqShape::lowCut, .freq = 100, .slope = slope}, 48000);
    // Each section adds 12 dB per octave, so a slope of 96 takes eight.
    EXPECT_EQ(cut.size(), static_cast<size_t>(slope / 12)) << slope;
  }
  // The last of the eight sections is the sharpest: 1 / (2 sin(π/32)) is 5.1011 to four places.
  EXPECT_EQ(cutSectionQs(96).back(), 5.1011);
  EXPECT_EQ(sections(EqBand{.shape = EqShape::tilt}, 48000).size(), 2u);
}

TEST(EqCurveTest, SilentBandsAndHighFrequenciesAreHandled) {
  const auto& grid = curveGrid();
  const auto zeros = EqResponse(grid.size(), 0.0);
  // A gain this small counts as none, and the response is exact zeros rather than tiny values.
  EXPECT_EQ(bandResponse(EqBand{.gain = 0.0005}, grid), zeros);
  EXPECT_EQ(bandResponse(EqBand{.gain = 6, .on = false}, grid), zeros);
  // Notches and band-passes change the sound without any gain, so a gain of 0 must not silence
  // them as it does a bell.
  EXPECT_NE(bandResponse(EqBand{.shape = EqShape::notch}, grid), zeros);
  EXPECT_NE(bandResponse(EqBand{.shape = EqShape::bandPass, .gain = 0}, grid), zeros);
  // Above 0.49 of the rate a band is designed at 0.49 of it.
  EXPECT_EQ(sections(EqBand{.freq = 30000, .gain = 6}, 48000), sections(EqBand{.freq = 23520, .gain = 6}, 48000));
}

TEST(EqCurveTest, GridCacheKeepsTheMostRecentlyUsedBands) {
  // The loops below never reach this frequency, so only the lookups of this band itself can renew
  // its place.
  const EqBand first{.freq = 123.25, .gain = 1};
  const auto kept = bandResponseOnGrid(first);
  EXPECT_EQ(bandResponseOnGrid(first), kept) << "a hit hands out the same response";
  for (int i = 0; i < 511; ++i) bandResponseOnGrid(EqBand{.freq = 200 + i * 0.5, .gain = 2});
  // This lookup also makes the first band the most recent again, which is why it takes 512 newer
  // ones, not one, to push it out.
  EXPECT_EQ(bandResponseOnGrid(first), kept) << "511 others leave room for the first";
  for (int i = 0; i < 512; ++i) bandResponseOnGrid(EqBand{.freq = 700 + i * 0.5, .gain = 2});
  // `kept` still holds the old response, so a new one cannot land at the same address and pass for
  // it.
  const auto again = bandResponseOnGrid(first);
  EXPECT_NE(again, kept) << "512 newer bands evict it";
  EXPECT_EQ(*again, *kept);
}

TEST(EqCurveTest, CurveModelSumsWhatBothChannelsHear) {
  const EqBands bands = {EqBand{.freq = 100, .gain = 6}, EqBand{.freq = 1000, .gain = 6, .place = EqPlace::left}};
  const auto correction = EqCorrection::make("HD 600", "", {EqBand{.freq = 5000, .gain = -4}});
  const auto model = EqCurveModel::of(bands, correction);
  EXPECT_EQ(EqCurveModel::of(bands, correction), model) << "the same inputs give the same model";
  ASSERT_EQ(model->curves.size(), 2u);
  EXPECT_EQ(model->sum, *bandResponseOnGrid(bands[0])) << "one-channel bands stay out of the sum";
  // `other` is the layer that is not being edited, here the correction; the total adds it to the
  // sum point by point.
  ASSERT_TRUE(model->other);
  EXPECT_EQ(*model->other, *bandResponseOnGrid(correction->bands[0]));
  for (size_t i = 0; i < model->total.size(); ++i)
    EXPECT_DOUBLE_EQ(model->total[i], model->sum[i] + (*model->other)[i]);

  const auto off = EqCurveModel::of(bands, correction->copyWith({.on = false}));
  EXPECT_TRUE(off->other) << "a switched-off correction is still drawn";
  EXPECT_EQ(off->total, off->sum);

  // With the correction as the edited layer, the preset bands are passed third and become the
  // other curve, again without the band on the left.
  const auto editingCorrection = EqCurveModel::of(correction->bands, correction, bands);
  EXPECT_EQ(*editingCorrection->other, *bandResponseOnGrid(bands[0]));
  EXPECT_EQ(EqCurveModel::of(correction->bands, nullptr)->other, std::nullopt);

  const EqCurveScene scene{.model = model};
  EXPECT_EQ(scene, (EqCurveScene{.model = model}));
  EXPECT_EQ(EqCurveSceneHash{}(scene), EqCurveSceneHash{}(EqCurveScene{.model = model}));
  EXPECT_NE(scene, (EqCurveScene{.model = off}));
  // Solo 0 is the first band, which is not the same as no solo.
  EXPECT_NE(scene, (EqCurveScene{.model = model, .solo = 0}));
}

// A solo keeps the band's frequency but drops its gain, place and dynamics. Bells and notches keep
// their q; a shelf gets 0.7 whatever its own.
TEST(EqCurveTest, SoloPlaysABandPass) {
  EXPECT_EQ(soloBand(EqBand{.freq = 250, .gain = 6, .q = 3, .dyn = true}),
            (EqBand{.shape = EqShape::bandPass, .freq = 250, .q = 3}));
  EXPECT_EQ(soloBand(EqBand{.shape = EqShape::lowShelf, .freq = 80, .q = 2, .place = EqPlace::side}),
            (EqBand{.shape = EqShape::bandPass, .freq = 80, .q = 0.7}));
  EXPECT_EQ(*EqCurveModel::soloResponse(EqBand{.shape = EqShape::notch, .q = 5}),
            bandResponse(EqBand{.shape = EqShape::bandPass, .q = 5}, curveGrid()));
}

TEST(EqCurveTest, GraphicSets) {
  // Fewer gains than bands are allowed: the bands from the third on get 0.
  const std::vector<double> gains = {3, -2};
  const auto bands = graphicBands(10, gains);
  ASSERT_EQ(bands.size(), 10u);
  EXPECT_EQ(bands[0], (EqBand{.freq = 31.5, .gain = 3, .q = 1.41}));
  EXPECT_EQ(bands[1].gain, -2);
  EXPECT_EQ(bands[2].gain, 0);
  EXPECT_EQ(graphicBands(31).back().freq, 20000);
  EXPECT_EQ(graphicBands(15)[0].q, 2.15);
  EXPECT_THROW(graphicBands(12), std::invalid_argument);

  EXPECT_TRUE(isGraphicSet(bands, 10));
  EXPECT_FALSE(isGraphicSet(bands, 15));
  auto changed = bands;
  changed[3] = changed[3].copyWith({.on = false});
  EXPECT_FALSE(isGraphicSet(changed, 10));
  changed = bands;
  // Small rounding is forgiven, a real move is not: 250.02 Hz is too far from the band's 250,
  // while 250.005 with a q of 1.4105 still counts.
  changed[3] = changed[3].copyWith({.freq = 250.02});
  EXPECT_FALSE(isGraphicSet(changed, 10));
  changed[3] = changed[3].copyWith({.freq = 250.005, .q = 1.4105});
  EXPECT_TRUE(isGraphicSet(changed, 10));

  // The curve peaks at 20 dB, but a graphic band goes no higher than 12. The gains come in tenths
  // of a dB, and the neighbour at 500 Hz picks up part of the peak.
  const auto followed = graphicFromCurve(EqBands{EqBand{.freq = 1000, .gain = 20, .q = 1.41}}, 10);
  EXPECT_EQ(followed[5].gain, 12);
  for (const auto& band : followed) EXPECT_DOUBLE_EQ(band.gain * 10, std::round(band.gain * 10));
  EXPECT_GT(followed[4].gain, 0);
  EXPECT_LT(followed[4].gain, 12);
  EXPECT_TRUE(isGraphicSet(followed, 10));
}

TEST(EqCurveTest, AutomaticPreampCoversTheHighestBoost) {
  EXPECT_EQ(autoPreampDb({}), 0);
  // The preamp only ever lowers the level: where nothing is boosted it stays at 0, however much is
  // cut.
  EXPECT_EQ(autoPreampDb(EqBands{EqBand{.shape = EqShape::lowCut, .freq = 80}, EqBand{.gain = -6}}), 0);
  EXPECT_NEAR(autoPreampDb(EqBands{EqBand{.gain = 6, .q = 1.41}}), -6, 0.001);
  // A boost on one channel counts in full here, though the curve model leaves such a band out of
  // its sum.
  EXPECT_NEAR(autoPreampDb(EqBands{EqBand{.gain = 6, .q = 1.41, .place = EqPlace::left}}), -6, 0.001);
  EXPECT_EQ(autoPreampDb(EqBands{EqBand{.gain = -6, .place = EqPlace::left}}), 0);
  // A narrow boost between grid points is found at its own frequency.
  const EqBand narrow{.freq = 1010, .gain = 9, .q = 18};
  EXPECT_NEAR(autoPreampDb(EqBands{narrow}), -9, 0.001);
  // The correction adds to the preset layer.
  EXPECT_NEAR(autoPreampDb(EqBands{EqBand{.gain = 3}}, EqBands{EqBand{.gain = 3}}), -6, 0.001);
}

TEST(EqCurveTest, LoudnessChangeWeighsTheCurve) {
  EXPECT_NEAR(loudnessChangeDb(graphicBands(10)), 0, 1e-9);
  EXPECT_NEAR(loudnessChangeDb(EqBands{EqBand{.shape = EqShape::lowShelf, .freq = 100, .gain = -6, .q = 0.7}}), -0.35,
              0.05);
  EXPECT_NEAR(loudnessChangeDb(EqBands{EqBand{.shape = EqShape::highShelf, .freq = 2000, .gain = -6, .q = 0.7}}), -2.0,
              0.1);
  EXPECT_NEAR(loudnessChangeDb(EqBands{EqBand{.freq = 1000, .gain = -6, .q = 1.41}}), -0.79, 0.05);
  // One channel counts half its gain in dB.
  const auto both = loudnessChangeDb(EqBands{EqBand{.freq = 1000, .gain = -6, .q = 0.5}});
  // The same cut on one channel lowers the loudness too, but by less than on both.
  const auto one = loudnessChangeDb(EqBands{EqBand{.freq = 1000, .gain = -6, .q = 0.5, .place = EqPlace::right}});
  EXPECT_LT(both, one);
  EXPECT_LT(one, 0);
}

TEST(EqCurveTest, ProfilesMayBeMadeOnSeveralThreads) {
  // A profile computes its automatic preamp through the shared grid cache wherever it is made.
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own slot, so this needs no
  // lock.
  std::vector<double> cuts(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &cuts] {
      for (int i = 0; i < 200; ++i) {
        // Each thread goes four times through 50 frequencies, mixing first lookups with repeated
        // ones; the gain keeps the threads' bands apart, so thread 2 boosts by 3 dB and must end
        // at -3.
        const auto profile = EqProfile::make("Mine", {EqBand{.freq = 300.0 + i % 50, .gain = 1.0 + t}});
        cuts[t] = profile->autoDb;
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_NEAR(cuts[t], -1.0 - t, 0.001);
}

}  // namespace
}  // namespace eq
