#include "playback/loudness.hpp"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "support/loudness_meter.hpp"
#include "support/media_files.hpp"

namespace playback {
namespace {

kz::Track tagged(std::optional<double> gain, std::optional<double> peak, std::optional<double> albumGain) {
  return kz::Track({.id = "t", .title = "t", .gain = gain, .albumGain = albumGain, .peak = peak});
}

TEST(Loudness, LevelFollowsTagsPreampAndClipping) {
  const LoudnessSettings defaults;
  struct Case {
    kz::Track track;
    LoudnessSettings settings;
    std::optional<double> level;
  };
  const std::vector<Case> cases = {
      {tagged(std::nullopt, std::nullopt, -6), {.preampDb = 2}, -4},
      {tagged(9, 0.7, std::nullopt), defaults, -20 * std::log10(0.7)},
      {tagged(9, 0.7, std::nullopt), {.preventClipping = false}, 9},
      {tagged(9, 0.0, std::nullopt), defaults, 9},
      {tagged(9, 0.7, std::nullopt), {.on = false}, std::nullopt},
      {tagged(-3, std::nullopt, -5), {.byAlbum = true}, -5},
      {tagged(std::nullopt, std::nullopt, std::nullopt), defaults, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto level = c.settings.levelDbFor(c.track);
    ASSERT_EQ(level.has_value(), c.level.has_value());
    if (level) EXPECT_NEAR(*level, *c.level, 1e-9);
  }
  EXPECT_NEAR(engineVolume(9, 1.0), std::pow(10.0, 9.0 / 60), 1e-9);
  EXPECT_EQ(engineVolume(20, 1.0), 2.0);
  EXPECT_NEAR(appliedDb(1.0, 20), 18.06, 0.01);
  EXPECT_EQ(engineVolume(std::nullopt, 1.4), 1.0);
}

TEST(Loudness, MeasurementAgreesWithFfmpegsMeter) {
  const auto dir = std::filesystem::temp_directory_path() / "loudness-measure";
  std::filesystem::create_directories(dir);
  const auto file = dir / "chord.flac";
  support::makeChord(file, {220, 330, 3000}, 6);
  const auto pcm = dir / "chord.pcm";
  support::decodeToPcm(file, pcm);
  const auto measured = measureLoudness(pcm);
  ASSERT_TRUE(measured.lufs);
  EXPECT_NEAR(*measured.lufs, support::ebur128Lufs(file), 0.1);
  EXPECT_GT(measured.peak, 0.5);
  EXPECT_GT(measured.weight.value_or(0), 50);
}

TEST(Loudness, SilenceAndShortFilesHaveNoLoudness) {
  const auto dir = std::filesystem::temp_directory_path() / "loudness-silence";
  std::filesystem::create_directories(dir);
  const auto silent = dir / "silent.pcm";
  std::ofstream(silent, std::ios::binary) << std::string(44100 * 4 * 2, '\0');
  EXPECT_EQ(measureLoudness(silent), (MeasuredLoudness{std::nullopt, 0, 0}));
  const auto shortFile = dir / "short.pcm";
  std::ofstream(shortFile, std::ios::binary) << std::string(4410 * 4 * 3, '\x40');
  EXPECT_EQ(measureLoudness(shortFile).lufs, std::nullopt);
  EXPECT_THROW(measureLoudness(dir / "missing.pcm"), std::runtime_error);
}

}  // namespace
}  // namespace playback
