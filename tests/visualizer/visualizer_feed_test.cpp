#include "visualizer/visualizer_feed.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "base/digest.hpp"
#include "support/stand_in_server.hpp"
#include "visualizer/feature_cache.hpp"

namespace visualizer {
namespace {

class FeedTest : public PlayingTest {
 protected:
  void SetUp() override {
    PlayingTest::SetUp();
    std::filesystem::remove_all(featureCacheFolder());
  }

  static std::vector<std::filesystem::path> cached() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(featureCacheFolder(), error))
      if (entry.path().extension() == ".kza") files.push_back(entry.path());
    return files;
  }

  /// A track that a server sends at about twice real time, so that its decode takes a while.
  kz::Track slowTrack() {
    const auto wav = dir_ / "slow.wav";
    EXPECT_EQ(fixtures::run({"ffmpeg", "-loglevel", "error", "-y", "-i", makeKicks(dir_, "kicks", 30).string(), "-c:a",
                             "pcm_s16le", wav.string()}),
              0);
    const auto bytes = fixtures::readBytes(wav);
    server_.serveUnranged("/slow.wav", std::string(bytes.begin(), bytes.end()), "audio/wav",
                          {.withLength = true, .piece = 4 * 441 * 4});
    kz::Track slow({.id = "f~slow",
                    .title = "Slow",
                    .duration = std::chrono::milliseconds(30000),
                    .mediaKey = server_.url("/slow.wav")});
    source_->setTracks({slow});
    return slow;
  }

  support::StandInServer server_;

  void play(std::vector<kz::Track> tracks) {
    await(service_->playContext(source_, std::move(tracks), "Album", {}, {}));
    ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  }
};

TEST_F(FeedTest, AnalysesWhatPlaysCachesItAndTakesAReplayFromTheCache) {
  const auto kicks = track("kicks", makeKicks(dir_, "kicks", 30), 30);
  play({kicks});
  auto feed = base::make<VisualizerFeed>(service_);
  EXPECT_FALSE(feed->featuresFor(kicks));
  feed->attach();
  ASSERT_TRUE(waitFor([&] {
    const auto features = feed->featuresFor(kicks);
    return features && features->complete() && features->tempo && cached().size() == 1;
  }));
  const auto features = feed->featuresFor(kicks);
  EXPECT_NEAR(features->tempo->bpm, 120.0, 0.2);
  EXPECT_TRUE(features->tempo->locked());
  const auto file = cached().front();
  EXPECT_EQ(file.filename().string(), featureFileName(kicks));
  EXPECT_EQ(std::filesystem::file_size(file), 16 + 19 * features->frames());
  feed->dispose();

  // A second run finds the file: nothing is analysed, and the file's time moves to now.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(5);
  std::filesystem::last_write_time(file, old);
  auto again = base::make<VisualizerFeed>(service_);
  bool analysed = false;
  auto watching = again->listen([&] { analysed = analysed || again->running(); });
  again->attach();
  ASSERT_TRUE(waitFor([&] {
    const auto f = again->featuresFor(kicks);
    return f && f->tempo;
  }));
  EXPECT_FALSE(analysed);
  EXPECT_FALSE(again->running());
  EXPECT_EQ(again->featuresFor(kicks)->encode(), features->encode());
  EXPECT_GT(std::filesystem::last_write_time(file), old + std::chrono::hours(4));
  again->dispose();
}

TEST_F(FeedTest, ADecodeStoppedMidwayCachesNothingAndLeavesTheTrackAlone) {
  // The quit comes in the middle of the decode.
  const auto slow = slowTrack();
  play({slow});
  auto feed = base::make<VisualizerFeed>(service_);
  feed->attach();
  ASSERT_TRUE(waitFor([&] {
    const auto features = feed->featuresFor(slow);
    return features && features->frames() > 200;
  }));
  const auto analysis = feed->running();
  ASSERT_TRUE(analysis);
  await(TrackAnalysis::closeAll());
  ASSERT_TRUE(waitFor([&] { return !feed->running() && !feed->analysing(); }));
  EXPECT_EQ(analysis->succeeded(), false);
  EXPECT_FALSE(analysis->features()->complete());
  EXPECT_LT(analysis->features()->frames(), 2500u);
  EXPECT_FALSE(feed->featuresFor(slow));
  // Given the time a write would take, nothing is cached; and the failed track is not tried again while attached.
  EXPECT_FALSE(base::runUntil([] { return !cached().empty(); }, std::chrono::milliseconds(500)));
  EXPECT_FALSE(feed->running());
  feed->dispose();
}

TEST_F(FeedTest, AMissAfterTheLastUserLeftIsLookedAtAgainOnTheNextAttach) {
  const auto kicks = track("kicks", makeKicks(dir_, "kicks", 10), 10);
  play({kicks});
  auto feed = base::make<VisualizerFeed>(service_);
  // The user leaves while the cache is read: the miss finds nobody and analyses nothing.
  feed->attach();
  feed->detach();
  ASSERT_TRUE(waitFor([&] { return !feed->analysing(); }));
  EXPECT_FALSE(feed->running());
  EXPECT_FALSE(feed->featuresFor(kicks));
  // Coming back, the same track is the target again, and now it is analysed.
  feed->attach();
  ASSERT_TRUE(waitFor([&] {
    const auto features = feed->featuresFor(kicks);
    return features && features->complete();
  }));
  feed->dispose();
}

TEST_F(FeedTest, TheLastDetachCancelsAndDropsAnUnfinishedAnalysis) {
  const auto slow = slowTrack();
  play({slow});
  auto feed = base::make<VisualizerFeed>(service_);
  feed->attach();
  feed->attach();
  ASSERT_TRUE(waitFor([&] { return feed->running() != nullptr; }));
  const auto analysis = feed->running();
  feed->detach();
  EXPECT_EQ(feed->running(), analysis);
  feed->detach();
  EXPECT_EQ(feed->users(), 0);
  EXPECT_FALSE(feed->featuresFor(slow));
  await(analysis->finished());
  EXPECT_EQ(analysis->succeeded(), false);
  EXPECT_FALSE(analysis->features()->complete());
  // The feed hears of the end in its own turn of the loop, which may come after this one's.
  EXPECT_TRUE(waitFor([&] { return !feed->running(); }));
  EXPECT_TRUE(cached().empty());
  feed->detach();
  EXPECT_EQ(feed->users(), 0);
  feed->dispose();
}

TEST_F(FeedTest, HoldsFourBeyondWhatIsWantedAndCancelsAnAnalysisNoLongerWanted) {
  // Six cached tracks: moving on through them, the oldest unwanted features go once more than four are held.
  const auto file = makeKicks(dir_, "kicks", 10);
  std::vector<kz::Track> tracks;
  FeatureChunk chunk{
      .bass = {1, 2}, .full = {1, 2}, .beats = {0, 0}, .bands = std::vector<std::uint8_t>(32), .end = true};
  TrackFeatures features;
  features.append(chunk);
  for (int i = 1; i <= 6; ++i) {
    tracks.push_back(track("t" + std::to_string(i), file, 10));
    writeCachedFeatures(featureCacheFolder(), featureFileName(tracks.back()), features.encode());
  }
  play(tracks);
  auto feed = base::make<VisualizerFeed>(service_);
  feed->attach();
  using Ids = std::vector<std::string>;
  ASSERT_TRUE(waitFor([&] { return feed->heldIds() == Ids{"f~t1", "f~t2"}; }));
  await(service_->next());
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return feed->heldIds() == Ids{"f~t1", "f~t2", "f~t3", "f~t4"}; }));
  await(service_->next());
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return feed->heldIds() == Ids{"f~t3", "f~t4", "f~t5", "f~t6"}; }))
      << ::testing::PrintToString(feed->heldIds());
  EXPECT_FALSE(feed->running());

  // A track that is neither current nor next any more is not analysed on: its analysis is cancelled and dropped,
  // and the new track is taken up once it has ended.
  const auto slow = slowTrack();
  const auto other = track("other", file, 10);
  source_->setTracks({slow, other});
  play({slow, other});
  ASSERT_TRUE(waitFor([&] { return feed->running() != nullptr; }));
  const auto analysis = feed->running();
  await(service_->playNow(source_, other));
  await(analysis->finished());
  EXPECT_EQ(analysis->succeeded(), false);
  ASSERT_TRUE(waitFor([&] {
    const auto f = feed->featuresFor(other);
    return f && f->complete() && !feed->featuresFor(slow);
  }));
  feed->dispose();
}

TEST(FeatureCache, NamesByIdAndLengthAndKeepsTheNewest150) {
  const kz::Track a({.id = "f~t1", .duration = std::chrono::milliseconds(61000)});
  const kz::Track b({.id = "f~t1", .duration = std::chrono::milliseconds(61001)});
  EXPECT_EQ(featureFileName(a), base::digestHex(base::DigestKind::sha1, "f~t1|61000") + ".kza");
  EXPECT_NE(featureFileName(a), featureFileName(b));

  const auto folder = fixtures::testFolder() / "cache";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto bytes = TrackFeatures().encode();
  for (int i = 0; i < 149; ++i) {
    const auto file = folder / (std::to_string(i) + ".kza");
    std::ofstream(file) << bytes;
    std::filesystem::last_write_time(file, now - std::chrono::minutes(200 - i));
  }
  std::ofstream(folder / "other.txt") << "kept";
  writeCachedFeatures(folder, "new.kza", bytes);
  EXPECT_TRUE(std::filesystem::exists(folder / "0.kza"));  // exactly 150
  writeCachedFeatures(folder, "newer.kza", bytes);
  EXPECT_FALSE(std::filesystem::exists(folder / "0.kza"));  // the 151st takes the oldest
  EXPECT_TRUE(std::filesystem::exists(folder / "1.kza"));
  EXPECT_TRUE(std::filesystem::exists(folder / "other.txt"));
  EXPECT_EQ(readCachedFeatures(folder / "newer.kza")->encode(), bytes);
  std::ofstream(folder / "torn.kza") << bytes.substr(0, 10);
  EXPECT_FALSE(readCachedFeatures(folder / "torn.kza"));
  EXPECT_FALSE(readCachedFeatures(folder / "missing.kza"));
}

}  // namespace
}  // namespace visualizer
