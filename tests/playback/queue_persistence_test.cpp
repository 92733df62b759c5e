/*
 * Saves the play queue to preferences and restores it into a second service, then checks what
 * endless play keeps queued. The saved text lies under "queue.state" and is tied to the sources
 * its track ids came from, so restoring first checks that they still match. Bad text leaves the
 * queue empty, while single values out of range fall back to defaults. The endless tests follow
 * the queue as it advances and refills to 25 tracks ahead.
 */
#include "playback/queue_persistence.hpp"

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/json.hpp"
#include "service_fixture.hpp"

namespace playback {
namespace {

using std::chrono::seconds;

/// A source whose random picks wait, while `held` is set, until it is completed.
class HeldSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter libraries, int limit) override {
    // Counted before the wait, so that a test can see that a request has arrived while it is still
    // held.
    ++asked;
    if (held) co_await held->task();
    co_return co_await FakeSource::randomTracks(libraries, limit);
  }
  // Empty lets requests straight through. A test fills it to hold them and completes it to let
  // them go on.
  std::optional<base::Completer<>> held;
  int asked = 0;
};

TEST_F(ServiceTest, RestartRestoresQueuePositionAndModesPaused) {
  const auto t = tones(3);
  auto preferences = base::Preferences::inMemory();
  // Starting at the second entry makes the index check below meaningful, since 0 could also be a
  // default.
  await(service_->playContext(source_, t, "Album", {}, {.shuffled = false, .startAt = 1, .thumb = "cover"}));
  // Queues a track that is already in the context, so "f~t1" stands in the queue twice and an id
  // alone does not tell the two entries apart.
  await(service_->addToQueue(source_, {t[0]}, {}));
  await(service_->setRepeat(RepeatMode::all));
  await(service_->seek(seconds(3)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(3); }));
  await(service_->pause());
  auto persistence = base::make<QueuePersistence>(service_, preferences);
  persistence->saveNow();
  ASSERT_TRUE(preferences->getText("queue.state"));

  // A second player stands for the next run.
  auto again = makeService("next");
  auto restoring = base::make<QueuePersistence>(again, preferences);
  ASSERT_TRUE(await(restoring->restoreFor(source_)));
  std::vector<std::string> ids;
  for (const auto& entry : again->entries()) ids.push_back(entry.track->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"f~t1", "f~t2", "f~t3", "f~t1"}));
  EXPECT_EQ(again->currentIndex(), 1);
  EXPECT_EQ(again->repeat(), RepeatMode::all);
  // The mode has to reach the local player as well as the service's own field.
  EXPECT_EQ(again->player().local().loopMode(), player::LoopMode::all);
  EXPECT_EQ(again->contextLabel(), "Album");
  EXPECT_EQ(again->contextThumb(), "cover");
  EXPECT_FALSE(again->entries()[1].isExplicit);
  EXPECT_TRUE(again->entries()[3].isExplicit);
  EXPECT_EQ(again->entries()[3].from, std::nullopt);
  EXPECT_FALSE(again->playing());
  // The restored position may come back slightly under 3 s, hence the 100 ms of slack; the next
  // check bounds it from above.
  EXPECT_TRUE(waitFor([&] { return again->positionNow() >= seconds(3) - std::chrono::milliseconds(100); }));
  EXPECT_LT(again->positionNow(), seconds(4));

  // Only into an empty queue.
  EXPECT_FALSE(await(restoring->restoreFor(source_)));
}

TEST_F(ServiceTest, SavedQueueOfOtherSourcesOrDamagedTextRestoresNothing) {
  const auto t = tones(1);
  auto preferences = base::Preferences::inMemory();
  await(service_->playContext(source_, t, "Album", {}, {}));
  const auto saved = *QueuePersistence::savedForm(*service_);
  // The unchanged source matches, which shows that the refusals below come from what each one
  // alters.
  EXPECT_TRUE(QueuePersistence::stillApplies(saved, *source_, t));

  // The same tag now names another source; an opened file's tag is unknown without opened files.
  const auto other = base::make<support::FakeSource>(t, "local-elsewhere");
  EXPECT_FALSE(QueuePersistence::stillApplies(saved, *other, t));
  EXPECT_FALSE(QueuePersistence::stillApplies(saved, *source_, {kz::Track({.id = "o~x", .title = "x"})}));
  EXPECT_FALSE(QueuePersistence::stillApplies(saved, *source_, {kz::Track({.id = "~x", .title = "x"})}));
  // Without the record of sources there is nothing to compare with, and the queue is refused
  // rather than taken on trust.
  auto withoutSources = saved;
  withoutSources.erase("sources");
  EXPECT_FALSE(QueuePersistence::stillApplies(withoutSources, *source_, t));

  auto fresh = makeService("next");
  auto restoring = base::make<QueuePersistence>(fresh, preferences);
  // Three kinds of damage: text that does not parse, an entry whose id is a number although its
  // source matches, and an array where an object is expected.
  for (const char* text : {"not json", R"({"sources":{"f":"local"},"entries":[{"track":{"id":5}}]})", "[]"}) {
    (void)preferences->setText("queue.state", text);
    EXPECT_FALSE(await(restoring->restoreFor(source_))) << text;
  }
  EXPECT_FALSE(fresh->hasQueue());
}

TEST_F(ServiceTest, SavedLabelGoesToContextEntriesAndLateOrUnknownValuesReadSafely) {
  const auto t = tones(2);
  auto preferences = base::Preferences::inMemory();
  // "shuffle" is no repeat mode and reads as off, without making the whole queue fail to restore.
  base::Json saved = {
      {"sources", {{"f", "local"}}}, {"label", "Mix"}, {"index", 0}, {"positionMs", 30000}, {"repeat", "shuffle"}};
  saved["entries"] = base::Json::array();
  saved["entries"].push_back(base::Json::object({{"track", t[0].toJson()}}));
  // The first entry leaves out "explicit" and counts as part of the context, so it takes the label
  // "Mix"; this one is explicit and gets none.
  saved["entries"].push_back(base::Json::object({{"track", t[1].toJson()}, {"explicit", true}}));
  (void)preferences->setText("queue.state", base::json::dump(saved));
  auto restoring = base::make<QueuePersistence>(service_, preferences);
  ASSERT_TRUE(await(restoring->restoreFor(source_)));
  const auto entries = service_->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].from, "Mix");
  EXPECT_EQ(entries[1].from, std::nullopt);
  EXPECT_EQ(service_->repeat(), RepeatMode::off);
  // 30 s is past the 20 s track: it starts at 0.
  EXPECT_LT(service_->positionNow(), seconds(1));
}

TEST_F(ServiceTest, EndlessPlayKeepsTwentyFiveAhead) {
  const auto file = tones(1, 30)[0];
  std::vector<kz::Track> pool;
  for (int i = 0; i < 60; ++i) {
    // Sixty tracks share one tone file through links, each with a path of its own. An existing
    // link has to go first, because create_symlink throws if the path is taken.
    const auto link = dir_ / ("e" + std::to_string(i) + ".flac");
    std::filesystem::remove(link);  // left by an earlier run in the same folder
    std::filesystem::create_symlink(*file->file, link);
    pool.push_back(file.copyWith([&](kz::TrackData& d) {
      d.id = "f~e" + std::to_string(i);
      d.file = link.string();
      // Seven artists over 60 tracks: e0, e7 and e14 all have artist0, so a careless pick could
      // put the same artist in two neighbouring entries.
      d.artistId = "artist" + std::to_string(i % 7);
      d.albumId = "album" + std::to_string(i % 7);
    }));
  }
  source_->setTracks(pool);
  await(service_->playEverything(source_, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  EXPECT_TRUE(service_->endless());
  ASSERT_TRUE(waitFor([&] { return service_->later().size() == 25; }));
  // The current track and the 25 after it.
  EXPECT_EQ(service_->entries().size(), 26u);
  EXPECT_EQ(service_->contextLabel(), "Everything");
  // No artist twice in a row among the picks.
  const auto entries = service_->entries();
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_NE(entries[i].track->artistId, entries[i - 1].track->artistId);

  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return service_->currentIndex() == 1 && service_->later().size() == 25; }));
  std::set<std::string> ids;
  for (const auto& entry : service_->entries()) ids.insert(entry.track->id);
  // The played entry stays in the queue: one played, one current and 25 ahead make 27. Counting
  // distinct ids also shows that the top-up repeated none of them.
  EXPECT_EQ(ids.size(), 27u);

  // Clearing what lies ahead also ends endless play, which would otherwise fill the queue again.
  await(service_->clearUpcoming());
  EXPECT_FALSE(service_->endless());
}

TEST_F(ServiceTest, EndlessPlayTopsUpWhenItsLibrariesChangeWhileTracksAreAskedFor) {
  const auto file = tones(1, 30)[0];
  std::vector<kz::Track> pool;
  for (int i = 0; i < 40; ++i) {
    const auto link = dir_ / ("h" + std::to_string(i) + ".flac");
    std::filesystem::remove(link);  // left by an earlier run in the same folder
    std::filesystem::create_symlink(*file->file, link);
    pool.push_back(file.copyWith([&](kz::TrackData& d) {
      d.id = "f~h" + std::to_string(i);
      d.file = link.string();
      d.artistId = "artist" + std::to_string(i % 7);
    }));
  }
  auto source = base::make<HeldSource>(pool);
  await(service_->playEverything(source, std::nullopt));
  // The first fill has to be complete before the source is held, or the next request might belong
  // to it and not to the top-up.
  ASSERT_TRUE(waitFor([&] { return service_->later().size() == 25; }));

  // The next top-up waits for its tracks while the libraries change, which forgets how long the pool lasts.
  source->held.emplace();
  const int asked = source->asked;
  // Spawned, not awaited, since the top-up it sets off stays blocked until the test completes the
  // hold.
  base::spawn(service_->next());
  // The libraries may change only once the request is in flight; earlier, the two would not
  // overlap.
  ASSERT_TRUE(waitFor([&] { return source->asked > asked; }));
  base::spawn(service_->keepToLibraries(std::nullopt));
  source->held->complete();
  // The answer that was held across the change must still lead to a full 25 ahead, with endless
  // play left on.
  ASSERT_TRUE(waitFor([&] { return service_->currentIndex() == 1 && service_->later().size() == 25; }));
  EXPECT_TRUE(service_->endless());
}

}  // namespace
}  // namespace playback
