#include "playback/player_service.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace playback {
namespace {

using std::chrono::seconds;

base::Task<> written() { co_return; }

TEST_F(ServiceTest, ContextPlaysAndQueueEditsKeepTheCurrentEntry) {
  const auto t = tones(5);
  await(service_->playContext(source_, t, "Album", {}, {.shuffled = false, .startAt = 1, .thumb = "th"}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  EXPECT_EQ(currentId(), "f~t2");
  EXPECT_EQ(service_->contextLabel(), "Album");
  EXPECT_EQ(service_->contextThumb(), "th");

  // Two play-next calls: the latest first, both explicit and without a label.
  await(service_->playNext(source_, {t[4]}, {}));
  await(service_->playNext(source_, {t[3]}, {}));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2", "f~t4", "f~t5", "f~t3", "f~t4", "f~t5"}));
  EXPECT_EQ(service_->nextUp().size(), 2u);
  EXPECT_EQ(service_->soleSource(), "Album");

  // Removing two entries before and around the current one never moves it.
  auto entries = service_->entries();
  await(service_->remove(entries[0]));
  await(service_->remove(entries[1]));  // the current one stays
  await(service_->remove(entries[6]));
  EXPECT_EQ(currentId(), "f~t2");
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t2", "f~t4", "f~t5", "f~t3", "f~t4"}));
  EXPECT_TRUE(service_->playing());

  // Moving the last upcoming entry to the front of the upcoming ones.
  await(service_->moveUpcoming(3, 0));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t2", "f~t4", "f~t4", "f~t5", "f~t3"}));
  EXPECT_EQ(currentId(), "f~t2");

  await(service_->clearUpcoming());
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t2"}));
  EXPECT_TRUE(service_->playing());
}

TEST_F(ServiceTest, PassedExplicitEntriesLeaveTheQueueContextEntriesStay) {
  const auto t = tones(3);
  await(service_->playContext(source_, {t[0], t[1]}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  await(service_->playNow(source_, t[2]));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t3"; }));
  EXPECT_TRUE(service_->nextUp().empty());
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2" && service_->entries().size() == 2; }));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2"}));

  // An explicit entry played last leaves on the wrap of repeat all, too; the context comes round again.
  await(service_->addToQueue(source_, {t[2]}, {}));
  await(service_->setRepeat(RepeatMode::all));
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t3"; }));
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->entries().size() == 2; }));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2"}));
}

TEST_F(ServiceTest, AnEditReachesTheQueuedEntriesAndTheContext) {
  const auto t = tones(3);
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  auto edited = t;
  edited[0] = t[0].copyWith([](kz::TrackData& d) { d.title = "Renamed"; });
  edited[2] = t[2].copyWith([](kz::TrackData& d) { d.albumTitle = "Other"; });
  source_->setTracks(edited);
  // Only the tracks of the edited ids are read again: here the first one, by its album.
  await(service_->refreshTracks(std::set<std::string>{"al1"}));
  EXPECT_EQ((*service_->current())->title, "Renamed");
  EXPECT_EQ(service_->contextTracks()[0]->title, "Renamed");
  EXPECT_EQ(service_->entries()[2].track->albumTitle, "");
  await(service_->refreshTracks(std::nullopt));
  EXPECT_EQ(service_->entries()[2].track->albumTitle, "Other");
  EXPECT_TRUE(service_->playing());
}

TEST_F(ServiceTest, APlayOvertakenByANewerOnePlaysTheNewerOne) {
  const auto t = tones(4);
  service_->hooks.clearsOnPlay = [] { return true; };
  for (int round = 0; round < 3; ++round) {
    auto first = service_->playContext(source_, {t[0], t[1]}, "First", {}, {});
    await(service_->playContext(source_, {t[2], t[3]}, "Second", {}, {}));
    await(std::move(first));
    ASSERT_TRUE(waitFor([&] { return service_->playing() && currentId() == "f~t3"; }))
        << "round " << round << " playing " << service_->playing() << " at " << currentId();
    EXPECT_EQ(service_->contextLabel(), "Second");
  }
}

TEST_F(ServiceTest, PlaysAndEditsAskedBackToBackTakeEffectInTheirOrder) {
  const auto t = tones(3);
  struct Case {
    const char* name;
    std::function<base::Task<>()> second;
    std::vector<std::string> queued;
    std::string current;
  };
  const std::vector<Case> cases = {
      {"play now", [&] { return service_->playNow(source_, t[2]); }, {"f~t1", "f~t3", "f~t2"}, "f~t3"},
      {"add to queue", [&] { return service_->addToQueue(source_, {t[2]}, {}); }, {"f~t1", "f~t2", "f~t3"}, "f~t1"},
      {"play next", [&] { return service_->playNext(source_, {t[2]}, {}); }, {"f~t1", "f~t3", "f~t2"}, "f~t1"},
      {"clear", [&] { return service_->clearQueue(); }, {}, ""},
  };
  for (const auto& c : cases) {
    await(service_->clearQueue());
    // Neither is awaited before the other is asked: the second finds the queue as the first leaves it.
    auto first = service_->playContext(source_, {t[0], t[1]}, "Album", {}, {});
    auto second = c.second();
    await(std::move(first));
    await(std::move(second));
    ASSERT_TRUE(waitFor([&] {
      return queuedIds() == c.queued && currentId() == c.current && service_->playing() == !c.queued.empty();
    })) << c.name
        << ": " << ::testing::PrintToString(queuedIds()) << " at " << currentId();
  }

  // A play asked while the first entry of the one before is still opening jumps to its own track and keeps it.
  auto first = service_->playContext(source_, {t[0], t[1]}, "Album", {}, {});
  ASSERT_TRUE(waitFor([&] { return service_->entries().size() == 2; }));
  await(service_->playNow(source_, t[2]));
  await(std::move(first));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t3" && service_->playing(); }))
      << ::testing::PrintToString(queuedIds()) << " at " << currentId();
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t3", "f~t2"}));
}

TEST_F(ServiceTest, KeptQueueTakesANewContextAfterTheCurrentEntry) {
  const auto t = tones(4);
  await(service_->playContext(source_, {t[0], t[1], t[2]}, "First", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  // The new album from its second track on goes in after the current entry; its later duplicate goes.
  await(service_->playContext(source_, {t[3], t[2]}, "Second", {}, {.shuffled = false, .startAt = 0, .thumb = {}}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t4"; }));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t4", "f~t3", "f~t2"}));
  EXPECT_EQ(service_->contextLabel(), "Second");

  // With "clear on play" the context replaces the queue.
  service_->hooks.clearsOnPlay = [] { return true; };
  await(service_->playContext(source_, {t[1]}, "Third", {}, {}));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t2"}));
}

TEST_F(ServiceTest, SkipsAskedOneAfterAnotherEachGoOnFromTheEntryTheLastOneReached) {
  const auto t = tones(4);
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing() && currentId() == "f~t1"; }));
  // A skip ends with the player on the entry it went to: the next one reads that entry, not the one left.
  await(service_->next());
  await(service_->next());
  EXPECT_EQ(currentId(), "f~t3");
  await(service_->previous());
  EXPECT_EQ(currentId(), "f~t2");
  EXPECT_LT(service_->positionNow(), std::chrono::seconds(1));
}

TEST_F(ServiceTest, TurnedOffLeavesOutAllButThePickedStart) {
  const auto t = tones(4);
  service_->hooks.isLeftOut = [](const kz::Track& track, const std::set<std::string>& picked) {
    return !picked.contains(track->id) && (track->id == "f~t2" || track->id == "f~t3");
  };
  await(service_->playContext(source_, t, "Album", {}, {.shuffled = false, .startAt = 2, .thumb = {}}));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t3", "f~t4"}));
  EXPECT_EQ(currentId(), "f~t3");

  // Turning off the current album moves on to the next entry; the hit entry leaves once passed.
  await(service_->removeTurnedOff({{kz::ItemKind::album, "al3"}}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t4" && service_->entries().size() == 2; }));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t4"}));
}

TEST_F(ServiceTest, OpenedFilesComeNextQueuedEntriesMoveUpAndLibrariesNarrowTheQueue) {
  auto t = tones(5);
  for (int i = 0; i < 3; ++i) t[i] = t[i].copyWith([&](kz::TrackData& d) { d.library.id = i == 1 ? "lib2" : "lib1"; });
  const auto opened = [](const kz::Track& track) { return track.copyWith([](kz::TrackData& d) { d.id[0] = 'o'; }); };
  await(service_->playContext(source_, {t[0], t[1], t[2]}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  await(service_->pause());

  // Files opened while the music is paused become the next entries and play.
  await(service_->openFiles(source_, {opened(t[3]), opened(t[4])}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "o~t4" && service_->playing(); }));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "o~t4", "o~t5", "f~t2", "f~t3"}));
  EXPECT_EQ(service_->nextUp().size(), 1u);

  // A later context entry moves to play next as a new explicit entry; moving it again changes nothing.
  const auto old = service_->entries()[4];
  await(service_->playNextEntry(old));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "o~t4", "f~t3", "o~t5", "f~t2"}));
  const auto moved = service_->entries()[2];
  EXPECT_TRUE(moved.isExplicit);
  EXPECT_NE(moved.id, old.id);
  await(service_->playNextEntry(moved));
  EXPECT_EQ(service_->entries()[2].id, moved.id);

  // Keeping to one library drops the others' entries but never the current one nor opened files.
  await(service_->keepToLibraries(std::set<std::string>{"lib2"}));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"o~t4", "o~t5", "f~t2"}));
  EXPECT_EQ(currentId(), "o~t4");
  EXPECT_TRUE(service_->playing());
}

TEST_F(ServiceTest, ARemovalAskedWhileAnInsertionRunsRemovesTheEntriesItNamed) {
  auto t = tones(5);
  for (int i = 0; i < 5; ++i) t[i] = t[i].copyWith([&](kz::TrackData& d) { d.library.id = i == 3 ? "lib2" : "lib1"; });
  await(service_->playContext(source_, {t[0], t[1], t[2], t[3]}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));

  // The narrowing reads the queue while the play-next entry is still on its way into it.
  auto inserted = service_->playNext(source_, {t[4]}, {});
  auto narrowed = service_->keepToLibraries(std::set<std::string>{"lib1"});
  await(std::move(inserted));
  await(std::move(narrowed));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t5", "f~t2", "f~t3"}));
  EXPECT_EQ(currentId(), "f~t1");
}

TEST_F(ServiceTest, APlayNextOvertakenByTheMoveOnToTheNextEntryComesAfterIt) {
  const auto t = tones(4);
  // The player goes on to the next entry by itself (as it does when a track ends) while the play-next entry goes in:
  // between its add and its move into place, or once it is in place with the news of the move coming only after the
  // edit. Either way it ends up behind the entry the player went on to.
  struct Case {
    const char* name;
    std::function<bool(const player::AudioPlayer&)> when;
    int to;
  };
  const std::vector<Case> cases = {
      {"before the move", [](const auto& local) { return local.sequence().size() == 4; }, 1},
      {"after the move",
       [](const auto& local) {
         return local.sequence().size() == 4 && entryOf(local.sequence()[1])->track->id == "f~t4";
       },
       2},
  };
  for (const auto& c : cases) {
    await(service_->clearQueue());
    await(service_->playContext(source_, {t[0], t[1], t[2]}, "Album", {}, {}));
    ASSERT_TRUE(waitFor([&] { return service_->playing() && currentId() == "f~t1"; })) << c.name;

    auto& local = service_->player().local();
    std::optional<base::Task<>> movedOn;
    auto listening = local.playbackEvents().listen([&](const player::PlaybackEvent&) {
      if (!movedOn && c.when(local)) movedOn = local.seek(Micros(0), c.to);
    });
    await(service_->playNext(source_, {t[3]}, {}));
    ASSERT_TRUE(movedOn) << c.name;
    await(std::move(*movedOn));

    // Never passed, so it stays, and plays after the entry now current.
    const std::vector<std::string> expected{"f~t1", "f~t2", "f~t4", "f~t3"};
    ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2" && (queuedIds() == expected || queuedIds().size() < 4); }))
        << c.name << ": " << ::testing::PrintToString(queuedIds()) << " at " << currentId();
    EXPECT_EQ(queuedIds(), expected) << c.name;
    EXPECT_EQ(service_->nextUp().size(), 1u) << c.name;
  }
}

TEST_F(ServiceTest, PreviousRestartsPastThreeSecondsAndSkipByStaysInTheTrack) {
  const auto t = tones(2, 8);
  await(service_->playContext(source_, t, "Album", {}, {.shuffled = false, .startAt = 1, .thumb = {}}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  // Skipping past the end of the last entry stops at its end: the queue completes.
  await(service_->skipBy(seconds(30)));
  ASSERT_TRUE(waitFor([&] { return service_->player().processingState() == player::ProcessingState::completed; }))
      << "state " << static_cast<int>(service_->player().processingState()) << " at "
      << service_->positionNow().count();
  // On a completed queue (the position is back at 0) previous goes back one entry and plays again.
  await(service_->previous());
  ASSERT_TRUE(waitFor([&] { return service_->playing() && currentId() == "f~t1"; }));
  // Past 3 s it restarts the entry instead.
  await(service_->seek(seconds(4)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(4); }));
  await(service_->previous());
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() < seconds(2); }));
  EXPECT_EQ(currentId(), "f~t1");
  await(service_->seek(seconds(5)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(5); }));
  await(service_->skipBy(-seconds(30)));
  EXPECT_TRUE(waitFor([&] { return service_->positionNow() < seconds(2); }));
  EXPECT_EQ(currentId(), "f~t1");
}

// A move asked while a play is still on its way to the player moves in what that play put there: from the new
// queue's start, neither in the old queue (which the play then replaces, losing the move) nor by its indices.
TEST_F(ServiceTest, AMoveAskedWhileAPlayLoadsMovesInTheNewQueue) {
  const auto t = tones(5, 8);
  service_->hooks.clearsOnPlay = [] { return true; };
  struct Case {
    const char* move;
    std::function<base::Task<>()> asked;
    std::string current;
  };
  const std::vector<Case> cases = {
      {"next", [&] { return service_->next(); }, "f~t3"},
      {"previous", [&] { return service_->previous(); }, "f~t1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    await(service_->playContext(source_, t, "First", {}, {.shuffled = false, .startAt = 3, .thumb = {}}));
    ASSERT_TRUE(waitFor([&] { return service_->playing() && currentId() == "f~t4"; }));
    auto second = service_->playContext(source_, t, "Second", {}, {.shuffled = false, .startAt = 1, .thumb = {}});
    await(c.asked());
    await(std::move(second));
    ASSERT_TRUE(waitFor([&] { return service_->playing() && currentId() == c.current; })) << "at " << currentId();
    EXPECT_FALSE(base::runUntil([&] { return currentId() != c.current; }, std::chrono::milliseconds(500)))
        << "at " << currentId();
    EXPECT_EQ(service_->contextLabel(), "Second");
  }
}

TEST_F(ServiceTest, NextUnderRepeatOneRestartsTheEntry) {
  // Repeat one loops the current entry, and next goes to the entry the player plays next: the same one.
  const auto t = tones(2, 8);
  await(service_->playContext(source_, t, "Album", {}, {}));
  await(service_->setRepeat(RepeatMode::one));
  await(service_->seek(seconds(4)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(4); }));
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() < seconds(2); })) << service_->positionNow().count();
  EXPECT_EQ(currentId(), "f~t1");
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2"}));
}

TEST_F(ServiceTest, PlayPausePlaysTheLibraryWithNothingQueuedAndTogglesOtherwise) {
  int asked = 0;
  const auto libraries = [&] {
    ++asked;
    return kz::LibraryFilter{};
  };
  // An empty library: the control is told there was nothing, so that it can say so.
  EXPECT_FALSE(await(service_->playPause(source_, libraries)));
  EXPECT_TRUE(service_->entries().empty());
  tones(2);
  EXPECT_TRUE(await(service_->playPause(source_, libraries)));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  EXPECT_FALSE(service_->entries().empty());
  EXPECT_TRUE(await(service_->playPause(source_, libraries)));
  EXPECT_TRUE(waitFor([&] { return !service_->playing(); }));
  EXPECT_EQ(asked, 2);
}

TEST_F(ServiceTest, SeeksBeforeTheStartStopAtTheStart) {
  // libmpv counts a negative place from the end: ten seconds back at 0:03 must not land at 0:13 of 0:20.
  const auto t = tones(1);
  await(service_->playContext(source_, t, "Album", {}, {}));
  await(service_->seek(seconds(3)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(3); }));
  await(service_->seek(service_->positionNow() - seconds(10)));
  EXPECT_TRUE(waitFor([&] { return service_->positionNow() < seconds(2); })) << service_->positionNow().count();
  // The player below the service stops at the start as well.
  await(service_->seek(seconds(4)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(4); }));
  await(service_->player().local().seek(-seconds(6)));
  EXPECT_TRUE(waitFor([&] { return service_->positionNow() < seconds(2); })) << service_->positionNow().count();
  EXPECT_TRUE(waitFor([&] { return service_->positionNow() > Micros(0) && service_->playing(); }));
  EXPECT_EQ(currentId(), "f~t1");
}

TEST_F(ServiceTest, AFormatTheListingLeftOutIsLookedUpAndTheDecodedCodecRead) {
  const auto listed = tones(1)[0].copyWith([](auto& d) { d.codec = "FLAC"; });
  source_->setTracks({listed.copyWith([](auto& d) {
    d.sampleRate = 44100;
    d.bitDepth = 16;
    d.bitrate = 700;
  })});
  await(service_->playContext(source_, {listed}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->current() && (*service_->current())->sampleRate == 44100; }));
  const auto track = *service_->current();
  EXPECT_EQ(track->bitDepth, 16);
  EXPECT_EQ(track->bitrate, 700);
  EXPECT_EQ(service_->contextTracks().front()->sampleRate, 44100);
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  EXPECT_EQ(await(service_->decodedCodec()), "flac");
  // A local file streams as it is.
  EXPECT_EQ(service_->currentTranscode(), std::nullopt);
}

TEST_F(ServiceTest, LetGoStopsForTheWriteAndResumesInPlace) {
  const auto t = tones(2);
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() > seconds(1); }));
  bool wrote = false;
  bool emptyDuringWrite = false;
  auto write = [&]() -> base::Task<> {
    emptyDuringWrite = service_->player().local().sequence().empty();
    wrote = true;
    return written();
  };
  EXPECT_FALSE(await(service_->letGo("/nowhere.flac", write)));
  EXPECT_FALSE(wrote);
  EXPECT_TRUE(await(service_->letGo(*t[1]->file, write)));
  EXPECT_TRUE(wrote && emptyDuringWrite);
  EXPECT_EQ(currentId(), "f~t1");
  EXPECT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > seconds(1); }));
}

TEST_F(ServiceTest, ShuffleKeepsExplicitSlotsAndOffRestoresContextOrder) {
  const auto t = tones(6, 30);
  await(service_->playContext(source_, t, "Album", {}, {}));
  await(service_->playNext(source_, {t[5]}, {}));
  await(service_->setShuffle(true));
  auto ids = queuedIds();
  EXPECT_EQ(ids[0], "f~t1");
  EXPECT_EQ(ids[1], "f~t6");  // the explicit entry keeps its slot
  await(service_->setShuffle(false));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t6", "f~t2", "f~t3", "f~t4", "f~t5", "f~t6"}));

  await(service_->cycleRepeat());
  EXPECT_EQ(service_->repeat(), RepeatMode::all);
  EXPECT_EQ(service_->player().local().loopMode(), player::LoopMode::all);
}

TEST_F(ServiceTest, MuteNeverRestoresAVolumeUnderFivePercent) {
  auto preferences = base::Preferences::inMemory();
  service_->keepVolumeIn(SavedVolume(preferences));
  EXPECT_EQ(service_->volume(), 1.0);
  service_->setVolume(0.004);
  EXPECT_EQ(service_->volume(), 0.0);
  service_->setVolume(1.3);
  EXPECT_EQ(service_->volume(), 1.0);
  service_->setVolume(0.03);
  service_->toggleMute();
  EXPECT_EQ(service_->volume(), 0.0);
  service_->toggleMute();
  EXPECT_EQ(service_->volume(), 1.0);
  service_->setVolume(0.4);
  service_->flushVolume();
  EXPECT_TRUE(base::runUntil([&] { return preferences->getReal("playback.volume") == 0.4; }));
  EXPECT_EQ(preferences->getReal("playback.volumeUnmuted"), 0.4);

  (void)preferences->setReal("playback.volume", 1.5);
  (void)preferences->setReal("playback.volumeUnmuted", 0.0);
  EXPECT_EQ(SavedVolume(preferences).level(), 1.0);
  EXPECT_EQ(SavedVolume(preferences).unmuted(), 1.0);
}

}  // namespace
}  // namespace playback
