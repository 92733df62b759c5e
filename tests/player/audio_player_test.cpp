#include "player/audio_player.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "base/log.hpp"
#include "player_fixture.hpp"

namespace player {
namespace {

using namespace support;

// The largest step between two samples, against the steepest step of a sine of that frequency and level.
double worstJump(const std::vector<double>& samples, std::size_t from, std::size_t to) {
  double worst = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, samples.size()); ++i)
    worst = std::max(worst, std::abs(samples[i] - samples[i - 1]));
  return worst;
}

double sineStep(double frequency) { return 2 * std::numbers::pi * frequency * 0.5 / kRate; }

TEST_F(PlayerTest, ToneSplitOverTwoFlacFilesPlaysWithoutAGap) {
  makeTone(file("a.flac"), 440, 1.5, 0);
  makeTone(file("b.flac"), 440, 1.5, 1.5);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  std::vector<int> indexes;
  auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) {
    if (indexes.empty() || indexes.back() != e.currentIndex) indexes.push_back(e.currentIndex);
  });
  await(player->play());
  const auto duration = await(player->load(sources({file("a.flac"), file("b.flac")}), std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  EXPECT_EQ(indexes, (std::vector<int>{0, 1}));
  EXPECT_EQ(std::any_cast<int>(player->sequence()[1].tag), 1);
  (void)duration;
  await(bridge->disposeAllPlayers());

  const auto left = played();
  EXPECT_NEAR(static_cast<double>(left.size()), 3.0 * kRate, 64);
  EXPECT_LT(worstJump(left, 0, left.size()), sineStep(440) * 1.2);
}

TEST_F(PlayerTest, EditsWhilePlayingNeverInterruptTheSoundNorLoseTheEntry) {
  makeTone(file("long.flac"), 440, 4.0);
  for (const char* name : {"x.flac", "y.flac", "z.flac"}) makeTone(file(name), 880, 0.5);
  auto bridge = makeBridge(true);
  // Half a second held in the sound server, so that a player starved of the processor on a loaded machine leaves no
  // gap in the sound for the edits to be blamed for.
  bridge->settings().options.emplace_back("pulse-buffer", "500");
  auto player = await(bridge->createPlayer("main"));
  record();
  await(player->play());
  await(player->load(sources({file("x.flac"), file("long.flac"), file("y.flac")}), std::nullopt, 1));
  auto playsLong = [&] {
    return player->currentIndex() >= 0 && player->currentIndex() < static_cast<int>(player->sequence().size()) &&
           std::any_cast<int>(player->sequence()[player->currentIndex()].tag) == 1;
  };
  ASSERT_TRUE(base::runUntil(
      [&] { return playsLong() && player->position() > std::chrono::milliseconds(300) && player->duration(); }));
  // Whoever listens sees the long tone's entry as the current one at every report of the edits, and keeps its
  // place and length.
  int elsewhere = 0;
  auto look = [&] {
    if (!playsLong() || player->position() == Micros{0} || !player->duration()) ++elsewhere;
  };
  auto sequence = player->sequenceChanged().listen(look);
  auto progress = player->playbackEvents().listen([&](const PlaybackEvent&) { look(); });

  auto more = sources({file("z.flac"), file("z.flac")});
  more[0].tag = 10;
  more[1].tag = 11;
  await(player->insert(0, more));  // before the current entry
  EXPECT_EQ(player->currentIndex(), 3);
  await(player->move(4, 0));  // y, from after the current entry to the front
  EXPECT_EQ(player->currentIndex(), 4);
  await(player->removeRange(0, 2));
  EXPECT_EQ(player->currentIndex(), 2);
  EXPECT_TRUE(playsLong());
  EXPECT_EQ(elsewhere, 0);
  sequence.reset();
  progress.reset();
  std::vector<int> tags;
  for (const auto& source : player->sequence()) tags.push_back(std::any_cast<int>(source.tag));
  EXPECT_EQ(tags, (std::vector<int>{11, 0, 1}));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; },
                             std::chrono::seconds(15)));
  EXPECT_EQ(player->currentIndex(), 2);
  EXPECT_TRUE(waitForSilence());
  await(bridge->disposeAllPlayers());
  stopRecording();

  // The long tone plays whole and unbroken: 4 s of 440 Hz from its start to its end, and nothing else.
  const auto left = sounding();
  EXPECT_NEAR(static_cast<double>(left.size()), 4.0 * kRate, 0.05 * kRate);
  EXPECT_LT(worstJump(left, 0, left.size()), sineStep(440) * 1.2);
}

TEST_F(PlayerTest, AnEntryInsertedAtTheNewsOfALoadReachesLibmpvsPlaylist) {
  makeTone(file("a.flac"), 440, 2.0);
  makeTone(file("b.flac"), 880, 0.5);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  // Hold libmpv's lock with an operation of its own, so the load has to wait for it.
  auto held = player->setLoopMode(LoopMode::off);
  std::optional<base::Task<>> inserted;
  auto news = player->sequenceChanged().listen([&] {
    if (inserted || player->sequence().empty()) return;
    auto extra = sources({file("b.flac")});
    extra[0].tag = 7;
    inserted = player->insert(static_cast<int>(player->sequence().size()), extra);
  });
  await(player->load(sources({file("a.flac")}), std::nullopt, std::nullopt));
  await(std::move(held));
  ASSERT_TRUE(inserted);
  await(std::move(*inserted));
  ASSERT_EQ(player->sequence().size(), 2u);
  EXPECT_EQ(std::any_cast<int>(player->sequence()[1].tag), 7);
  EXPECT_EQ(await(player->property("playlist-count")), "2");
  EXPECT_EQ(await(player->property("playlist/1/filename")), file("b.flac"));
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, PathsPlayAsTheyAreWhateverTheirCharacters) {
  // A line feed in a name adds no entry; a backslash, a leading blank and a numeric top folder stay in the path.
  std::filesystem::create_directories(dir_ / "2020" / "AC\\DC");
  const std::vector<std::string> paths = {file("2020/AC\\DC/line\nfeed.flac"), file("2020/AC\\DC/ lead.flac"),
                                          "file://" + file("2020/AC%5CDC/%20lead.flac")};
  makeTone(paths[0], 440, 0.3);
  makeTone(paths[1], 880, 0.3);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  std::vector<int> failed;
  auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) {
    if (e.errorCode) failed.push_back(e.currentIndex);
  });
  await(player->play());
  await(player->load(sources(paths), std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  EXPECT_EQ(player->currentIndex(), 2);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(await(player->property("playlist-count")), "3");
  await(bridge->disposeAllPlayers());
  const auto left = played();
  EXPECT_NEAR(static_cast<double>(left.size()), 0.9 * kRate, 64);
  EXPECT_GT(toneLevel(left, kRate / 20, kRate / 4, 440), 0.4);
  EXPECT_GT(toneLevel(left, kRate * 7 / 20, kRate * 11 / 20, 880), 0.4);
  EXPECT_GT(toneLevel(left, kRate * 13 / 20, kRate * 17 / 20, 880), 0.4);
}

TEST_F(PlayerTest, BrokenEntryIsSkippedWithItsIndex) {
  makeTone(file("a.flac"), 440, 0.5);
  makeBroken(file("broken.flac"));
  makeTone(file("c.flac"), 880, 0.5);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  std::vector<std::pair<int, std::string>> errors;
  auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) {
    if (e.errorCode) errors.emplace_back(*e.errorCode, e.errorMessage.value_or(""));
  });
  await(player->play());
  await(player->load(sources({file("a.flac"), file("broken.flac"), file("c.flac")}), std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  EXPECT_EQ(player->currentIndex(), 2);
  EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{{2, "1"}}));
  await(bridge->disposeAllPlayers());
  const auto left = played();
  EXPECT_GT(toneLevel(left, kRate * 6 / 10, kRate * 9 / 10, 880), 0.4);
}

TEST_F(PlayerTest, AJumpToTheStartOfAnotherEntryLeavesNoErrorInTheLog) {
  makeTone(file("a.flac"), 440, 2.0);
  makeTone(file("b.flac"), 880, 1.0);
  // In real time: written as fast as it decodes, the sequence could be over, its position back at 0, before the
  // loop first looked, and the wait for the first entry to play would never end.
  auto bridge = makeBridge(true);
  auto player = await(bridge->createPlayer("main"));
  base::LogCapture log;
  await(player->play());
  await(player->load(sources({file("a.flac"), file("b.flac")}), std::nullopt, std::nullopt));
  auto playsPast200ms = [&](int index) {
    return base::runUntil(
        [&] { return player->currentIndex() == index && player->position() > std::chrono::milliseconds(200); });
  };
  ASSERT_TRUE(playsPast200ms(0));
  // One jump while an entry plays, one after the sequence ended: that one reaches libmpv while it opens a file.
  await(player->seek(Micros(0), 1));
  ASSERT_TRUE(playsPast200ms(1));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  await(player->seek(Micros(0), 0));
  ASSERT_TRUE(playsPast200ms(0));
  await(bridge->disposeAllPlayers());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
}

TEST_F(PlayerTest, AJumpEndsWithTheEntryJumpedToCurrentAndShowsNoPlaceOfTheEntryLeft) {
  for (const char* name : {"a", "b", "c"}) makeTone(file(std::string(name) + ".flac"), 440, 4.0);
  auto bridge = makeBridge(true);
  auto player = await(bridge->createPlayer("main"));
  await(player->play());
  await(player->load(sources({file("a.flac"), file("b.flac"), file("c.flac")}), std::nullopt, std::nullopt));
  // Every place reported for the entry jumped to, from the news of the jump on: none is the entry left's.
  std::optional<int> watched;
  std::vector<Micros> shown;
  auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) {
    if (watched && e.currentIndex == *watched) shown.push_back(e.updatePosition);
  });
  struct Case {
    const char* name;
    bool playing;
    int from;
    int to;
  };
  for (const auto& c : {Case{"playing", true, 0, 1}, Case{"paused", false, 1, 2}, Case{"back", true, 2, 0}}) {
    ASSERT_TRUE(base::runUntil([&] {
      return player->currentIndex() == c.from && player->position() > std::chrono::milliseconds(1500);
    })) << c.name;
    if (!c.playing) await(player->pause());
    watched = c.to;
    shown.clear();
    await(player->seek(Micros(0), c.to));
    // libmpv answers the jump before it tells of the entry it goes to: whoever asked reads that entry at once.
    EXPECT_EQ(player->currentIndex(), c.to) << c.name;
    EXPECT_LT(player->position(), std::chrono::milliseconds(500)) << c.name;
    if (!c.playing) await(player->play());
    ASSERT_TRUE(base::runUntil([&] { return player->position() > std::chrono::milliseconds(300); })) << c.name;
    for (const auto place : shown) EXPECT_LT(place, std::chrono::milliseconds(1000)) << c.name;
    watched.reset();
  }
  // Nor when libmpv goes on to the next entry by itself at the end of one.
  watched = 1;
  shown.clear();
  ASSERT_TRUE(base::runUntil(
      [&] { return player->currentIndex() == 1 && player->position() > std::chrono::milliseconds(300); }));
  ASSERT_FALSE(shown.empty());
  for (const auto place : shown) EXPECT_LT(place, std::chrono::milliseconds(1000)) << "played on";
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, ALyricsFileBesideTheMusicLeavesNoErrorInTheLog) {
  makeTone(file("song.flac"), 440, 1.0);
  {
    std::ofstream lyrics(file("song.lrc"));
    lyrics << "Words without a time\nand another line\n";
  }
  auto bridge = makeBridge(true);
  auto player = await(bridge->createPlayer("main"));
  base::LogCapture log;
  await(player->play());
  await(player->load(sources({file("song.flac")}), std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  await(bridge->disposeAllPlayers());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
}

TEST_F(PlayerTest, AReplayAtTheEndLeavesTheEndAndPlaysTheEntryOnceMore) {
  makeTone(file("a.flac"), 440, 1.5);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  std::vector<ProcessingState> states;
  auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) {
    if (states.empty() || states.back() != e.processingState) states.push_back(e.processingState);
  });
  await(player->play());
  await(player->load(sources({file("a.flac")}), std::nullopt, std::nullopt));
  auto ended = [&] { return player->processingState() == ProcessingState::completed; };
  ASSERT_TRUE(base::runUntil(ended));
  // A file at hand plays again without buffering: the seek back from the end is what leaves it.
  states.clear();
  await(player->seek(Micros(0)));
  EXPECT_EQ(player->processingState(), ProcessingState::ready);
  await(player->play());
  ASSERT_TRUE(base::runUntil(ended));
  EXPECT_EQ(states.front(), ProcessingState::ready);
  EXPECT_TRUE(player->playing());
  await(bridge->disposeAllPlayers());
  EXPECT_NEAR(static_cast<double>(played().size()), 3.0 * kRate, 64);
}

TEST_F(PlayerTest, LoadOfNothingPlayableFailsWithCodeOne) {
  makeBroken(file("one.flac"));
  makeBroken(file("two.flac"));
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  await(player->play());
  auto load = player->load(sources({file("one.flac"), file("two.flac")}), std::nullopt, std::nullopt);
  try {
    await(std::move(load));
    FAIL() << "the load succeeded";
  } catch (const PlayerError& error) {
    EXPECT_EQ(error.code(), "1");
    EXPECT_STREQ(error.what(), "Nothing left to play: the remaining tracks could not be opened.");
  }
  EXPECT_EQ(player->processingState(), ProcessingState::idle);
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, PausedLoadAnswersAtItsPlaceAndANewerLoadCancelsAWaitingOne) {
  makeTone(file("a.flac"), 440, 3.0);
  makeTone(file("b.flac"), 440, 3.0);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  auto first = player->load(sources({file("a.flac")}), std::nullopt, std::nullopt);
  auto second = player->load(sources({file("a.flac"), file("b.flac")}), std::chrono::seconds(2), 1);
  const auto duration = await(second);
  EXPECT_TRUE(first.ready());
  EXPECT_THROW(await(std::move(first)), base::Cancelled);
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(player->currentIndex(), 1);
  ASSERT_TRUE(base::runUntil([&] { return player->duration() > std::chrono::seconds(1); }));
  EXPECT_NEAR(std::chrono::duration<double>(*player->duration()).count(), 3.0, 0.05);
  (void)duration;
  ASSERT_TRUE(
      base::runUntil([&] { return std::abs(std::chrono::duration<double>(player->position()).count() - 2.0) < 0.1; }));
  auto codec = await(bridge->propertyOf("file://" + file("b.flac"), "audio-codec-name"));
  EXPECT_EQ(codec, "flac");
  EXPECT_EQ(await(bridge->propertyOf(file("a.flac"), "audio-codec-name")), std::nullopt);
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, OneEqualiserBandChangesWhilePlaying) {
  makeChord(file("mix.flac"), {1000, 200}, 3.0);
  auto bridge = makeBridge(true);
  record();
  bridge->settings().audioFilters =
      "@kzeq:lavfi=[equalizer@b0=f=1000:t=q:w=2:g=0,equalizer@b1=f=200:t=q:w=2:g=0]:o=[threads=1]";
  auto player = await(bridge->createPlayer("main"));
  int rebuilt = 0;
  bridge->settings().onOutputRebuilt = [&] { ++rebuilt; };
  await(player->play());
  await(player->load(sources({file("mix.flac")}), std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return player->position() > std::chrono::milliseconds(500); }));
  EXPECT_FALSE(await(bridge->audioFilterCommand("g", "-30", "equalizer@b9")));
  EXPECT_TRUE(await(bridge->audioFilterCommand("g", "-30", "equalizer@b0")));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; },
                             std::chrono::seconds(10)));
  EXPECT_TRUE(waitForSilence());
  await(bridge->disposeAllPlayers());
  stopRecording();

  const auto left = sounding();
  ASSERT_GT(left.size(), static_cast<std::size_t>(2.5 * kRate));
  const auto early = std::pair(std::size_t(kRate / 10), std::size_t(kRate / 2));
  const auto late = std::pair(left.size() - kRate / 2, left.size() - kRate / 10);
  const double bandBefore = toneLevel(left, early.first, early.second, 1000);
  const double bandAfter = toneLevel(left, late.first, late.second, 1000);
  EXPECT_GT(bandBefore, 0.2);
  EXPECT_LT(bandAfter, bandBefore / 10);  // the changed band: at least 20 dB down
  const double otherBefore = toneLevel(left, early.first, early.second, 200);
  const double otherAfter = toneLevel(left, late.first, late.second, 200);
  EXPECT_NEAR(otherAfter, otherBefore, otherBefore * 0.2);  // the other band: unchanged
  EXPECT_GE(rebuilt, 1);
}

TEST_F(PlayerTest, APausedSeekShowsThePlaceAskedForUntilPlayGoesOnFromThere) {
  makeTone(file("a.flac"), 440, 6.0);
  auto bridge = makeBridge(true);
  auto player = await(bridge->createPlayer("main"));
  await(player->play());
  await(player->load(sources({file("a.flac")}), std::nullopt, std::nullopt));
  const Micros place = std::chrono::milliseconds(1500);
  ASSERT_TRUE(base::runUntil([&] { return player->position() > place + std::chrono::milliseconds(200); }));
  await(player->pause());
  std::vector<Micros> shown;
  auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) { shown.push_back(e.updatePosition); });
  const auto lowest = [&] { return shown.empty() ? place : *std::min_element(shown.begin(), shown.end()); };
  await(player->seek(place));
  // libmpv's own reading settles short of the place, by what its output holds, and it may report that reading
  // (or the place itself) once it has settled.
  const auto readsShort = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::stod(await(player->property("time-pos"))) < 1.49) return true;
      (void)base::runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(readsShort());
  (void)base::runUntil([&] { return lowest() < place; }, std::chrono::seconds(1));
  EXPECT_EQ(player->position(), place);
  await(player->play());
  ASSERT_TRUE(base::runUntil([&] { return player->position() > place + std::chrono::milliseconds(300); }));
  EXPECT_GE(lowest(), place);
  events = {};
  await(bridge->disposeAllPlayers());
}

// An entry started at a place plays from that place and reports it, however it comes there and whenever the play
// comes: a load at the place with the play asked before it, while it hands the sequence over or once it has
// answered; a parked entry played; a seek to the place in another entry while playing. Nothing of the entry's
// start is heard, and no report shows the player anywhere before the place.
TEST_F(PlayerTest, AnEntryStartedAtAPlaceIsHeardFromThatPlaceOnly) {
  makeTwoTones(file("ab.flac"), 440, 880, 3.0, 4.5);
  makeTone(file("other.flac"), 660, 4.0);
  auto bridge = makeBridge(true);
  auto player = await(bridge->createPlayer("main"));
  const Micros place = std::chrono::seconds(3);
  enum class Way { playBeforeTheLoad, playDuringTheLoad, playAfterTheLoad, playParked, seekIntoAnother };
  for (const auto way :
       {Way::playBeforeTheLoad, Way::playDuringTheLoad, Way::playAfterTheLoad, Way::playParked, Way::seekIntoAnother}) {
    SCOPED_TRACE(static_cast<int>(way));
    await(player->clear());
    await(player->pause());
    const auto recording = dir_ / fmt::format("way{}.pcm", static_cast<int>(way));
    auto recorder = std::make_unique<PulseRecorder>(*pulse_, recording);
    const int entry = way == Way::seekIntoAnother ? 1 : 0;
    Micros lowest = Micros::max();
    bool asked = false, held = false;
    auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) {
      if (!asked || e.currentIndex != entry || e.processingState == ProcessingState::loading) return;
      // The UI thread is busy for a moment once the entry has opened, as on a loaded machine: a request sent from
      // here after the entry opened reaches libmpv that much later.
      if (e.duration && !std::exchange(held, true)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The end shows nothing; until then every report is of the place or after it.
      if (e.processingState != ProcessingState::completed) lowest = std::min(lowest, e.updatePosition);
    });
    switch (way) {
      case Way::playBeforeTheLoad:
        asked = true;
        await(player->play());
        await(player->load(sources({file("ab.flac")}), place, std::nullopt));
        break;
      case Way::playDuringTheLoad: {
        asked = true;
        auto loading = player->load(sources({file("ab.flac")}), place, std::nullopt);
        await(player->play());
        await(std::move(loading));
        break;
      }
      case Way::playAfterTheLoad:
        asked = true;
        await(player->load(sources({file("ab.flac")}), place, std::nullopt));
        await(player->play());
        break;
      case Way::playParked:
        await(player->load(sources({file("ab.flac")}), std::nullopt, std::nullopt));
        // Reports of the entry opened at its start, before the park, may still come after the load has answered.
        await(player->park(0, place));
        asked = true;
        await(player->play());
        break;
      case Way::seekIntoAnother:
        await(player->play());
        await(player->load(sources({file("other.flac"), file("ab.flac")}), std::nullopt, std::nullopt));
        ASSERT_TRUE(base::runUntil([&] { return player->position() > std::chrono::milliseconds(300); }));
        asked = true;
        await(player->seek(place, 1));
        break;
    }
    ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; },
                               std::chrono::seconds(20)));
    // What the sound server still holds has been played once the recording ends in silence. The recording grows
    // with nothing on the loop to tell of it: a timer wakes the loop to look.
    const auto looks = base::every(std::chrono::milliseconds(20), [] {});
    ASSERT_TRUE(base::runUntil([&] {
      const auto all = leftChannel(readPcm(recording));
      const std::size_t tail = kRate / 5;
      return all.size() > tail &&
             std::none_of(all.end() - tail, all.end(), [](double x) { return std::abs(x) > 0.02; });
    }));
    recorder->stop();
    events = {};
    EXPECT_GE(lowest, place - std::chrono::milliseconds(100));

    // The place on is the second tone alone, for the 1.5 s from the place to the end.
    const auto heard = leftChannel(readPcm(recording));
    const std::size_t window = kRate / 50;
    std::size_t before = 0, after = 0;
    for (std::size_t at = 0; at + window <= heard.size(); at += window) {
      if (toneLevel(heard, at, at + window, 440) > 0.1) before += window;
      if (toneLevel(heard, at, at + window, 880) > 0.1) after += window;
    }
    EXPECT_EQ(before, 0u) << "heard " << static_cast<double>(before) / kRate << " s from before the place";
    EXPECT_NEAR(static_cast<double>(after) / kRate, 1.5, 0.1);
  }
  await(bridge->disposeAllPlayers());
}

// A place to start at belongs to its entry alone: an entry libmpv goes on to because the placed one cannot be opened,
// or one loaded in place of it before it played, is heard whole from its start, and shows its own position.
TEST_F(PlayerTest, APlaceToStartAtGoesWithItsEntryOnly) {
  makeBroken(file("broken.flac"));
  makeTone(file("a.flac"), 440, 2.0);
  makeTone(file("b.flac"), 880, 2.0);
  const Micros place = std::chrono::milliseconds(1500);
  enum class Way { placedEntryCannotOpen, placedLoadReplaced };
  for (const auto way : {Way::placedEntryCannotOpen, Way::placedLoadReplaced}) {
    SCOPED_TRACE(static_cast<int>(way));
    auto bridge = makeBridge(false);
    auto player = await(bridge->createPlayer("main"));
    Micros lowest = Micros::max();
    auto events = player->playbackEvents().listen([&](const PlaybackEvent& e) {
      const bool ofB = e.currentIndex < static_cast<int>(player->sequence().size()) &&
                       std::any_cast<int>(player->sequence()[e.currentIndex].tag) == 1;
      if (ofB && e.duration && e.processingState != ProcessingState::completed)
        lowest = std::min(lowest, e.updatePosition);
    });
    if (way == Way::placedEntryCannotOpen) {
      await(player->play());
      await(player->load(sources({file("broken.flac"), file("b.flac")}), place, std::nullopt));
    } else {
      auto first = sources({file("a.flac")});
      first[0].tag = 0;
      auto replaced = player->load(std::move(first), place, std::nullopt);
      auto second = sources({file("b.flac")});
      second[0].tag = 1;
      await(player->load(std::move(second), std::nullopt, std::nullopt));
      EXPECT_THROW(await(std::move(replaced)), base::Cancelled);
      await(player->play());
    }
    ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
    events = {};
    EXPECT_LT(lowest, std::chrono::milliseconds(500));
    await(bridge->disposeAllPlayers());

    const auto heard = played();
    const std::size_t window = kRate / 50;
    std::size_t low = 0, high = 0;
    for (std::size_t at = 0; at + window <= heard.size(); at += window) {
      if (toneLevel(heard, at, at + window, 440) > 0.1) low += window;
      if (toneLevel(heard, at, at + window, 880) > 0.1) high += window;
    }
    EXPECT_EQ(low, 0u);
    EXPECT_NEAR(static_cast<double>(high) / kRate, 2.0, 0.1);
  }
}

}  // namespace
}  // namespace player
