#include "visualizer/track_analysis.hpp"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "player/library.hpp"
#include "player/native_player.hpp"
#include "support/media_files.hpp"
#include "visualizer/tempo.hpp"

namespace visualizer {
namespace {

/// A track that arrives only in part: the first half of a WAV file through a named pipe, held open until the end of
/// the test, so that its decode stays in the middle of the track.
class HalfArrived {
 public:
  explicit HalfArrived(const std::filesystem::path& dir) : pipe_(dir / "half.wav") {
    const auto whole = dir / "whole.wav";
    std::string errors;
    EXPECT_EQ(fixtures::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "aevalsrc=0.5*sin(2*PI*110*t):s=44100:d=20", "-c:a", "pcm_s16le", whole.string()},
                            nullptr, &errors),
              0)
        << errors;
    bytes_ = fixtures::readBytes(whole);
    bytes_.resize(bytes_.size() / 2);
    std::filesystem::remove(pipe_);
    EXPECT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
    writer_ = std::thread([this] {
      const int fd = ::open(pipe_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      std::size_t done = 0;
      while (done < bytes_.size() && !released_) {
        const auto n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::close(fd);
    });
  }
  ~HalfArrived() {
    released_ = true;
    // A writer still waiting for a reader is let go by opening the other end.
    const int fd = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (fd >= 0) ::close(fd);
    std::filesystem::remove(pipe_);
  }
  HalfArrived(const HalfArrived&) = delete;
  HalfArrived& operator=(const HalfArrived&) = delete;

  std::string uri() const { return pipe_.string(); }

 private:
  std::filesystem::path pipe_;
  std::vector<std::uint8_t> bytes_;
  std::atomic<bool> released_{false};
  std::thread writer_;
};

class AnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    dir_ = fixtures::testFolder();
  }

  /// The decodes' files of this run in the private temporary folder.
  static std::vector<std::filesystem::path> ownPcmFiles() {
    std::vector<std::filesystem::path> files;
    const auto own = std::to_string(::getpid()) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(base::privateTempDir()))
      if (entry.path().filename().string().starts_with(own) && entry.path().extension() == ".pcm")
        files.push_back(entry.path());
    return files;
  }

  std::filesystem::path dir_;
};

TEST_F(AnalysisTest, AKickTrackGivesWholeFeaturesAndALockedGridAt120) {
  const auto kicks = makeKicks(dir_, "kicks", 30);
  auto analysis = TrackAnalysis::start(kicks.string());
  int told = 0;
  bool sawPcm = false;
  auto counting = analysis->listen([&] {
    ++told;
    // The decode goes to a file of the private temporary folder, named as the sweep of a later run knows them.
    if (!ownPcmFiles().empty()) sawPcm = true;
  });
  await(analysis->finished());
  ASSERT_EQ(analysis->succeeded(), true);
  EXPECT_TRUE(sawPcm);
  EXPECT_TRUE(ownPcmFiles().empty());
  EXPECT_GE(told, 2);  // chunks, then the end

  const auto& features = *analysis->features();
  EXPECT_TRUE(features.complete());
  EXPECT_NEAR(static_cast<double>(features.frames()), 3000, 5);
  EXPECT_EQ(features.encode().size(), 16 + 19 * features.frames());
  // A beat on (nearly) every kick.
  const auto beats = features.beatsBetween(0.25, 29.75);
  EXPECT_NEAR(static_cast<double>(beats.size()), 59, 3);
  for (const auto& [at, strength] : beats) {
    const double off = std::fmod(at + 0.05, 0.5) - 0.05;
    EXPECT_NEAR(off, 0, 0.04) << at;
  }
  EXPECT_GT(features.peak(), -12);
  EXPECT_GT(features.band(1, 10.02), features.band(1, 10.3));  // the kick's low band falls between kicks

  const auto grid = estimateTempo(TempoInput::of(features));
  ASSERT_TRUE(grid);
  EXPECT_NEAR(grid->bpm, 120.0, 0.2);
  EXPECT_TRUE(grid->locked()) << grid->hitRate << " " << grid->contrast << " " << grid->gridContrast;
  EXPECT_GT(grid->confidence, 0.2);
  ASSERT_GT(grid->beats.size(), 50u);
  for (double at : grid->beats) EXPECT_NEAR(std::fmod(at + 0.05, 0.5) - 0.05, 0, 0.04) << at;
}

TEST_F(AnalysisTest, AFileThatDoesNotDecodeFails) {
  const auto broken = dir_ / "broken.flac";
  support::makeBroken(broken);
  base::LogCapture log;
  auto analysis = TrackAnalysis::start(broken.string());
  await(analysis->finished());
  EXPECT_EQ(analysis->succeeded(), false);
  EXPECT_TRUE(log.contains("track analysis: could not decode (mpv error "))
      << fmt::format("{}", fmt::join(log.lines(), "\n"));
  EXPECT_FALSE(analysis->features()->complete());
  EXPECT_TRUE(ownPcmFiles().empty());
}

TEST_F(AnalysisTest, ACancelOrAShutdownBeforeTheEndLeavesTheFeaturesIncomplete) {
  // Cancelled at once, before the decoder is even made.
  auto early = TrackAnalysis::start(makeKicks(dir_, "kicks", 5).string());
  early->cancel();
  early->cancel();
  await(early->finished());
  EXPECT_EQ(early->succeeded(), false);

  for (const bool quit : {false, true}) {
    const HalfArrived half(dir_);
    auto analysis = TrackAnalysis::start(half.uri());
    // Ten seconds arrive: the decode waits in the middle of the track.
    ASSERT_TRUE(waitFor([&] { return analysis->features()->frames() > 900; }));
    if (quit) {
      // The quit stops the decoder under the analysis: that is no end of the track, so no end chunk.
      await(TrackAnalysis::closeAll());
      EXPECT_TRUE(analysis->finished().ready());
      EXPECT_TRUE(player::NativePlayer::disposalsEnded().ready());
    } else {
      analysis->cancel();
      await(analysis->finished());
    }
    EXPECT_EQ(analysis->succeeded(), false) << quit;
    EXPECT_FALSE(analysis->features()->complete()) << quit;
    EXPECT_LT(analysis->features()->frames(), 1100u) << quit;
    EXPECT_TRUE(ownPcmFiles().empty()) << quit;
  }
}

TEST(Tempo, ShortOrSilentTracksHaveNoGrid) {
  TempoInput shortOne{.low = std::vector<double>(399, -20.0)};
  shortOne.full = shortOne.high = shortOne.mid = shortOne.low;
  EXPECT_FALSE(coarseTempo(shortOne));
  TempoInput silent{.low = std::vector<double>(2000, -102.0)};
  silent.full = silent.high = silent.mid = silent.low;
  EXPECT_FALSE(coarseTempo(silent));
  EXPECT_FALSE(estimateTempo(silent));
}

TEST(Tempo, LockedNeedsHitsAndContrastOrALeadOverTheRival) {
  struct Case {
    double hitRate, contrast, gridContrast, rival;
    bool locked;
  };
  for (const auto& c : std::vector<Case>{{0.49, 0.9, 0.9, 0, false},
                                         {0.5, 0.1, 0, 0, true},
                                         {0.5, 0.09, 0.035, 0.005, true},
                                         {0.5, 0.09, 0.035, 0.006, false},
                                         {0.5, 0.09, 0.034, 0, false}}) {
    TempoGrid grid{.hitRate = c.hitRate, .contrast = c.contrast, .gridContrast = c.gridContrast, .rival = c.rival};
    EXPECT_EQ(grid.locked(), c.locked) << c.hitRate << " " << c.contrast << " " << c.gridContrast << " " << c.rival;
  }
}

}  // namespace
}  // namespace visualizer
