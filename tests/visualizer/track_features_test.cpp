#include "visualizer/track_features.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "visualizer/feature_builder.hpp"

namespace visualizer {
namespace {

/// A chunk of `n` frames whose bytes count up from `from`, every tenth frame a beat.
FeatureChunk chunkOf(std::size_t n, std::uint8_t from = 0, bool end = false) {
  FeatureChunk chunk;
  for (std::size_t k = 0; k < n; ++k) {
    const auto v = static_cast<std::uint8_t>(from + k);
    chunk.bass.push_back(v);
    chunk.full.push_back(v);
    chunk.beats.push_back(k % 10 == 0 ? 200 : 0);
    for (int b = 0; b < kBands; ++b) chunk.bands.push_back(static_cast<std::uint8_t>(v + b));
  }
  chunk.floor = -61.237;
  chunk.ceiling = -9.5;
  chunk.peak = -3.004;
  chunk.end = end;
  return chunk;
}

TEST(FeaturesFile, RoundTripsAndRefusesWhatIsNotOne) {
  const auto fresh = TrackFeatures().encode();
  const std::string header("KZA1\0\0\0\0\x90\xe8\x18\xfc\x18\xfc\x10\0", 16);
  EXPECT_EQ(fresh, header);
  const auto empty = TrackFeatures::decode(fresh);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->complete());
  EXPECT_EQ(empty->frames(), 0u);

  TrackFeatures features;
  features.append(chunkOf(30));
  const auto bytes = features.encode();
  ASSERT_EQ(bytes.size(), 16u + 19 * 30);
  const auto back = TrackFeatures::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->complete());
  EXPECT_DOUBLE_EQ(back->floor(), -61.24);
  EXPECT_DOUBLE_EQ(back->peak(), -3.0);
  EXPECT_EQ(back->encode(), bytes);
  EXPECT_TRUE(std::ranges::equal(back->bands(), features.bands()));

  auto wrongMagic = bytes, wrongBands = bytes;
  wrongMagic[3] = '2';
  wrongBands[14] = 15;
  for (const auto& bad : {bytes.substr(0, bytes.size() - 1), bytes + "x", wrongMagic, wrongBands, bytes.substr(0, 15)})
    EXPECT_FALSE(TrackFeatures::decode(bad));
}

TEST(TrackFeatures, ReadsBlendedValuesOnlyInsideWhatIsAnalysed) {
  TrackFeatures features;
  auto first = chunkOf(10, 100);
  first.peak = levelDb(140);
  features.append(first);
  EXPECT_FALSE(features.complete());
  // A late beat lands in a frame of the first chunk; one beyond the frames is dropped.
  auto second = chunkOf(10, 110, true);
  second.peak = levelDb(140);
  second.lateBeats = {{3, 77}, {25, 9}};
  features.append(second);
  EXPECT_TRUE(features.complete());
  EXPECT_EQ(features.beats()[3], 77);
  ASSERT_EQ(features.frames(), 20u);

  EXPECT_TRUE(features.covers(0));
  EXPECT_TRUE(features.covers(0.185));
  EXPECT_FALSE(features.covers(0.19));  // (n − 1) / 100
  EXPECT_FALSE(features.covers(-0.01));
  EXPECT_FALSE(features.covers(std::nan("")));
  // Between frames 4 and 5 the dB values blend before scaling: the bytes 104 and 105 of band 0.
  const double blended = levelDb(104) * 0.5 + levelDb(105) * 0.5;
  EXPECT_NEAR(features.band(0, 0.045), (blended - (features.peak() - 54)) / 48, 1e-9);
  EXPECT_DOUBLE_EQ(features.level(0.19), 0);
  EXPECT_DOUBLE_EQ(features.band(3, -1), 0);
  EXPECT_DOUBLE_EQ(features.level(0.0), std::clamp((levelDb(100) - (features.peak() - 36)) / 36, 0.0, 1.0));
}

TEST(TrackFeatures, BeatsBetweenTakeTheEndFrameNotTheStartOneAndNeverReadBeforeTheTrack) {
  TrackFeatures features;
  features.append(chunkOf(25));  // beats at frames 0, 10, 20
  using Beats = std::vector<std::pair<double, double>>;
  const double s = 200 / 255.0;
  EXPECT_EQ(features.beatsBetween(0.10, 0.20), (Beats{{0.20, s}}));
  EXPECT_EQ(features.beatsBetween(0.09, 0.10), (Beats{{0.10, s}}));
  // A start before the track begins at frame 0, which then counts; nothing is read before it.
  EXPECT_EQ(features.beatsBetween(-0.5, 0.05), (Beats{{0.0, s}}));
  EXPECT_EQ(features.beatsBetween(-3.0, 1.0), (Beats{{0.0, s}, {0.10, s}, {0.20, s}}));
  EXPECT_TRUE(features.beatsBetween(0.2, 0.1).empty());
  EXPECT_TRUE(features.beatsBetween(-2.0, -1.0).empty());
}

TEST(FeatureBuilder, BandEdgesAndLevelBytes) {
  const std::array<int, 17> edges{2, 3, 4, 5, 6, 8, 11, 15, 21, 29, 39, 53, 73, 100, 137, 187, 256};
  EXPECT_EQ(FeatureBuilder::bandEdges(), edges);
  EXPECT_EQ(levelByte(-102), 0);
  EXPECT_EQ(levelByte(0), 255);
  EXPECT_EQ(levelByte(-101.8), 1);  // a half step rounds away from zero
  EXPECT_EQ(levelByte(-200), 0);
  EXPECT_EQ(levelByte(10), 255);
}

std::vector<std::int16_t> silence(std::size_t n) { return std::vector<std::int16_t>(n, 0); }

TEST(FeatureBuilder, FramesWaitForTheirSpectrumWindowExceptAtTheEnd) {
  FeatureBuilder partial;
  partial.add(silence(375));
  EXPECT_EQ(partial.take().frames(), 0u);
  partial.add(silence(1));
  EXPECT_EQ(partial.take().frames(), 1u);

  FeatureBuilder tiny;
  tiny.add(silence(250));
  EXPECT_EQ(tiny.take().frames(), 0u);
  const auto last = tiny.take(true);
  EXPECT_EQ(last.frames(), 3u);  // ceil(250 / 120)
  EXPECT_TRUE(last.end);
  EXPECT_EQ(last.bass[0], 0);  // silence
  // Silence leaves the range where it starts.
  EXPECT_DOUBLE_EQ(last.floor, -60);
  EXPECT_DOUBLE_EQ(last.ceiling, -10);
}

/// Samples of bass thumps: a 60 Hz burst of `length` samples at each of `at`, over a quiet bed.
std::vector<std::int16_t> thumps(std::size_t total, const std::vector<std::size_t>& at, double height = 0.8,
                                 std::size_t length = 600) {
  std::vector<std::int16_t> out(total);
  for (std::size_t i = 0; i < total; ++i) out[i] = static_cast<std::int16_t>(30 * std::sin(i * 0.7));
  for (std::size_t start : at)
    for (std::size_t i = 0; i < length && start + i < total; ++i)
      out[start + i] = static_cast<std::int16_t>(32767 * height * std::sin(2 * M_PI * 60 * i / 12000.0));
  return out;
}

std::vector<std::int64_t> beatFrames(const TrackFeatures& features) {
  std::vector<std::int64_t> frames;
  for (std::size_t k = 0; k < features.frames(); ++k)
    if (features.beats()[k]) frames.push_back(static_cast<std::int64_t>(k));
  return frames;
}

TEST(FeatureBuilder, FindsBeatsHalfASecondLateAndSendsThoseOfEarlierChunksAsLateBeats) {
  // Thumps every 0.5 s; one a tenth of a second after another is too close to count.
  std::vector<std::size_t> at;
  for (std::size_t s = 6000; s < 12000 * 6; s += 6000) at.push_back(s);
  at.push_back(6000 * 3 + 1200);
  const auto samples = thumps(12000 * 6, at);
  FeatureBuilder builder;
  TrackFeatures features;
  std::size_t late = 0;
  // Fed in small blocks, taken often, with an odd split nowhere: the samples go in as they come.
  for (std::size_t i = 0; i < samples.size(); i += 1000) {
    builder.add(std::span(samples).subspan(i, std::min<std::size_t>(1000, samples.size() - i)));
    auto chunk = builder.take();
    late += chunk.lateBeats.size();
    features.append(chunk);
  }
  features.append(builder.take(true));
  EXPECT_GT(late, 0u);
  const auto beats = beatFrames(features);
  ASSERT_EQ(beats.size(), at.size() - 1) << ::testing::PrintToString(beats);
  for (std::size_t i = 0; i < beats.size(); ++i) EXPECT_NEAR(beats[i], 50.0 * (i + 1), 2) << i;
  EXPECT_GT(features.peak(), -10);
  EXPECT_GT(features.ceiling(), features.floor());
}

}  // namespace
}  // namespace visualizer
