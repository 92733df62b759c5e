/*
 * Checks the way from a tagged or measured loudness to the volume that is applied. Tracks are
 * built by hand with chosen gains and peaks, sample files are written to the temporary directory,
 * and results are compared with worked decibels or a second meter. The store tests put
 * measurements in, read them back as gains and album parts, and load them again from JSON; the
 * last test combines such parts into one album loudness.
 */
#include "playback/loudness.hpp"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "playback/loudness_store.hpp"
#include "support/loudness_meter.hpp"
#include "support/media_files.hpp"

namespace playback {
namespace {

// The arguments run gain, peak, album gain, and all share one type, so a swapped pair still
// compiles.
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
  // Without a track gain the album gain steps in: -6 plus a preamp of 2 is -4. A peak of 0.7
  // leaves about 3.1 dB up to full scale, so a gain of 9 is cut to that, while a peak of 0 sets no
  // limit.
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
  // The volume is the cube root of the amplitude: 9 dB gives 10^(9/60), about 1.41. For 20 dB it
  // would be 2.15, so the cap of 2.0 holds, which is worth 60 * log10(2), or 18.06 dB.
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
  // The bytes are not zero, so it is the shortness and not silence that leaves this file without a
  // loudness.
  std::ofstream(shortFile, std::ios::binary) << std::string(4410 * 4 * 3, '\x40');
  EXPECT_EQ(measureLoudness(shortFile).lufs, std::nullopt);
  EXPECT_THROW(measureLoudness(dir / "missing.pcm"), std::runtime_error);
}

}  // namespace
}  // namespace playback

namespace playback {
namespace {

TEST(LoudnessStore, RowsKeepThreeDecimalsAndAlbumPartsPreferTags) {
  const auto dir = std::filesystem::temp_directory_path() / "loudness-store";
  std::filesystem::remove_all(dir);
  const auto file = dir / "loudness.json";
  const kz::Track measured({.id = "f~m", .title = "m", .duration = std::chrono::milliseconds(61234)});
  const kz::Track tagged({.id = "f~g", .title = "g", .duration = std::chrono::seconds(30), .gain = -5.0});
  auto store = base::make<LoudnessStore>(file);
  store->put(measured, {-14.23456, 0.98765, 1234});
  store->put(tagged, {-30, 0.5, 10});
  EXPECT_EQ(LoudnessStore::keyOf(measured), "f~m|61234");
  // The gain is the distance to -18: -18 + 14.23456 = -3.76544. Full precision stays in memory;
  // only the saved row is rounded.
  EXPECT_NEAR(*store->fill(measured)->gain, -3.76544, 1e-9);
  EXPECT_NEAR(*store->fill(measured)->peak, 0.98765, 1e-9);
  EXPECT_EQ(*store->fill(tagged)->gain, -5.0);  // a tag is never replaced

  const auto part = store->partOf(tagged);
  ASSERT_TRUE(part);
  // Worked back from the tag, not the measured -30: -18 + 5 = -13. The weight comes from the
  // length too, ten for each of the 30 seconds.
  EXPECT_EQ(part->lufs, -13.0);
  EXPECT_EQ(part->weight, 300.0);
  EXPECT_EQ(part->peak, 0.5);  // no peak tag: the measured one
  EXPECT_EQ(store->partOf(measured)->weight, 1234.0);
  EXPECT_EQ(store->partOf(kz::Track({.id = "f~none", .title = "none"})), std::nullopt);

  store->save();
  const auto saved = base::json::parse(base::readFile(file));
  EXPECT_EQ(base::json::dump(saved["tracks"]["f~m|61234"]), "[-14.235,0.988,1234]");
  auto again = base::make<LoudnessStore>(file);
  again->load();
  EXPECT_NEAR(*again->fill(measured)->gain, -3.765, 1e-9);
}

TEST(LoudnessStore, MembersOfAWrongFormAreSkippedAtLoad) {
  const auto dir = std::filesystem::temp_directory_path() / "loudness-load";
  std::filesystem::create_directories(dir);
  const auto file = dir / "loudness.json";
  // One bad row does not cost the others. A peak that is text or a fourth element rules a row out,
  // but a null loudness or an absent weight does not.
  std::ofstream(file) << R"({"v":1,"tracks":{"a|1":[-20,"loud"],"b|1":[-20,0.5,1,2],"c|1":[null,0.5,3],"d|1":[-20,0.5]},
                             "albums":{"x":[-12,0.9]}})";
  auto store = base::make<LoudnessStore>(file);
  store->load();
  const auto key = [](const std::string& id) {
    return kz::Track({.id = id, .duration = std::chrono::milliseconds(1)});
  };
  EXPECT_FALSE(store->has(key("a")));
  EXPECT_FALSE(store->has(key("b")));
  EXPECT_TRUE(store->has(key("c")));
  EXPECT_TRUE(store->has(key("d")));
  EXPECT_TRUE(store->hasAlbum("x"));
}

TEST(Loudness, AlbumLoudnessIsTheEnergyMeanByWeight) {
  // The energies are 0.1 and 0.01, so their mean of 0.055 gives about -12.6. The part of weight 0
  // counts for nothing, not even its peak of 1.0.
  const auto album = albumLoudness({{-10, 0.5, 100}, {-20, std::nullopt, 100}, {-5, 1.0, 0}});
  ASSERT_TRUE(album);
  EXPECT_NEAR(*album->lufs, 10 * std::log10((0.1 + 0.01) / 2), 1e-9);
  EXPECT_EQ(album->peak, 0.5);
  EXPECT_EQ(album->weight, std::nullopt);
  EXPECT_EQ(albumLoudness({{-10, 0.5, 0}}), std::nullopt);
}

}  // namespace
}  // namespace playback
