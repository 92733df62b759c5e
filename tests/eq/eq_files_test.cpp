/*
 * Takes corrections to disk and back, checking the values that return. Failure is handled
 * differently in the two directions: reading throws to its caller, while writing ends normally and
 * leaves one line in the log. Both are asynchronous, so runSync drives each to its end before
 * anything is checked.
 */
#include "eq/eq_files.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"

namespace eq {
namespace {

TEST(EqFilesTest, ReadsAFileAndRefusesWhatIsNotText) {
  const auto folder = fixtures::testFolder();
  const auto good = folder / "HD 600 ParametricEQ.txt";
  base::writeFileAtomic(good, "Preamp: -6 dB\nFilter 1: ON PK Fc 1,000 Hz Gain -3,5 dB Q 1.41\n");
  const auto read = base::runSync(readCorrectionFile(good));
  EXPECT_EQ(read.fileName, "HD 600 ParametricEQ.txt");
  ASSERT_EQ(read.parsed.bands.size(), 1u);
  EXPECT_EQ(read.parsed.bands[0].gain, -3.5);
  EXPECT_EQ(read.correction()->model, "HD 600");

  EXPECT_THROW(base::runSync(readCorrectionFile(folder / "missing.txt")), std::filesystem::filesystem_error);
  const auto latin = folder / "latin.txt";
  // The byte E9 followed by "t" is not valid UTF-8, so the whole file is refused, although its
  // filter values are plain ASCII.
  base::writeFileAtomic(latin, "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 \xE9t\xE9\n");
  EXPECT_THROW(base::runSync(readCorrectionFile(latin)), EqFileError);

  EXPECT_EQ(eqFileName("C:\\eq\\config.txt"), "config.txt");
  EXPECT_EQ(eqFileName("/a/b.txt"), "b.txt");
}

TEST(EqFilesTest, WritesACorrectionAndLogsAFailure) {
  const auto folder = fixtures::testFolder();
  const auto correction = EqCorrection::make(
      "HD 600", "Yours", {EqBand{.shape = EqShape::lowCut, .freq = 40, .slope = 24}, EqBand{.freq = 3000, .gain = -2}});
  const auto target = folder / "HD 600 ParametricEQ.txt";
  base::writeFileAtomic(target, "old");
  base::runSync(writeCorrectionFile(correction, target));
  const auto back = base::runSync(readCorrectionFile(target));
  EXPECT_EQ(back.parsed.unread, 0);
  // The low cut of 24 dB is written as two HPQ lines and the bell as one PK line, so two bands go
  // out and three come back.
  EXPECT_EQ(back.parsed.bands.size(), 3u);
  EXPECT_EQ(base::readFile(target).find("Filter 1: ON HPQ Fc 40 Hz Q 0.54\nFilter 2: ON HPQ Fc 40 Hz Q 1.31\n"),
            std::string("Preamp: 0 dB\n").size());

  // A file stands where the folder should be, so the write fails.
  base::LogCapture log;
  base::runSync(writeCorrectionFile(correction, target / "x.txt"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("the correction could not be written: ")) << lines[0];
}

}  // namespace
}  // namespace eq
