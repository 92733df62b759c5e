/*
 * Drives the player bridge against a real libmpv, mostly with short generated tones, and checks
 * what comes back as events, properties, errors and output. The usual path is to write the tones,
 * make a bridge, await a player, ask it to play and load, run the loop until a state is reached,
 * then dispose of the players. Answers arrive through the UI thread's loop, so a test has to keep
 * running it, by awaiting a task or with runUntil, before it looks at state. Two tests hand the
 * bridge a load of libmpv that they finish or fail themselves, which separates what is asked of a
 * player from the moment libmpv can carry it out.
 */
#include "player/bridge.hpp"

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "player_fixture.hpp"
#include "support/certificate.hpp"
#include "support/stand_in_server.hpp"
#include "support/threads.hpp"

namespace player {
namespace {

using namespace support;

TEST_F(PlayerTest, EventsAndObservedPropertiesArriveInOrderOnTheUiThread) {
  makeTone(file("a.flac"), 440, 0.6);
  makeTone(file("b.flac"), 440, 0.6);
  auto bridge = makeBridge(true);
  std::vector<OutputReport> reports;
  bool offThread = false;
  bridge->settings().onOutputReport = [&](const OutputReport& report) {
    // Or-ing keeps a single call from the wrong thread on record, however many correct calls
    // follow it.
    offThread |= !base::isUiThread();
    reports.push_back(report);
  };
  auto player = await(bridge->createPlayer("main"));
  std::vector<PlaybackEvent> events;
  auto subscription = player->playbackEvents().listen([&](const PlaybackEvent& event) {
    offThread |= !base::isUiThread();
    events.push_back(event);
  });
  // Playing is asked for before anything is loaded, so the first file starts without a further
  // call.
  await(player->play());
  await(player->load(sources({file("a.flac"), file("b.flac")}), std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  EXPECT_FALSE(offThread);

  // Loading first, then ready; the index only grows; completed last.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().processingState, ProcessingState::loading);
  EXPECT_EQ(events.back().processingState, ProcessingState::completed);
  auto firstReady = std::find_if(events.begin(), events.end(),
                                 [](const PlaybackEvent& e) { return e.processingState == ProcessingState::ready; });
  EXPECT_NE(firstReady, events.end());
  // Neighbouring events are compared in pairs, hence the start at 1. Equal values are allowed,
  // because several events can report the same entry or the same millisecond.
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_LE(events[i - 1].currentIndex, events[i].currentIndex);
    EXPECT_LE(events[i - 1].updateTimeMs, events[i].updateTimeMs);
  }
  // An event from within the first file, past 100 ms of its 600, shows that positions are reported
  // while it plays and not just at its start.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const PlaybackEvent& e) {
    return e.currentIndex == 0 && e.updatePosition > std::chrono::milliseconds(100);
  }));
  EXPECT_EQ(events.back().currentIndex, 1);

  // Output reports: the observed output, then exactly one last report at the release.
  ASSERT_TRUE(base::runUntil([&] { return !reports.empty() && reports.back().inputRate == 44100; }));
  EXPECT_EQ(reports.back().output, "pulse");
  EXPECT_EQ(reports.back().outputFormat, "s16");
  EXPECT_FALSE(reports.back().filters);
  // Counted once the 44100 Hz report is in, so that whatever comes after this belongs to the
  // release.
  const auto before = reports.size();
  await(bridge->disposePlayer("main"));
  // The condition never holds, so this simply runs the loop for 100 ms. A second report sent late
  // would arrive here and break the count below.
  base::runUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_EQ(reports.size(), before + 1);
  // Everything but the player's name is at its default: the last report says that this player has
  // no output any more.
  EXPECT_EQ(reports.back(), OutputReport{.player = "main"});
}

TEST_F(PlayerTest, EveryHandleVerifiesTlsAndRedactsStreamSecretsInTheLog) {
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  EXPECT_EQ(await(player->property("tls-verify")), "yes");
  EXPECT_EQ(await(player->property("ytdl")), "no");

  // Capturing starts before the load, so the lines written about its failure are among those
  // searched.
  base::LogCapture log;
  await(player->play());
  auto load =
      player->load({Source{"http://127.0.0.1:9/stream.flac?u=me&token=SECRET123", {}, 0}}, std::nullopt, std::nullopt);
  // The task is made outside the macro, so the error has to come from awaiting it and not from the
  // call to load.
  EXPECT_THROW(await(std::move(load)), PlayerError);
  EXPECT_TRUE(log.contains("entry 0 could not be opened"));
  // The secret sits in the URL's query. The check above has already shown that the failure was
  // logged, so this loop does not pass merely because the log is empty.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("SECRET123"), std::string::npos) << line;
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, AHandleStartsNoneOfLibmpvsScripts) {
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  EXPECT_EQ(await(player->property("osc")), "no");
  // Each script libmpv loads runs on a thread of its own, started at initialisation, whose name ("mpv/lua script"
  // and the script's) the kernel cuts to 15 characters.
  EXPECT_TRUE(support::threadsNamed("mpv/lua script ").empty());
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, StreamsAreOpenedWithTheirHeaderFields) {
  makeTone(file("a.flac"), 440, 1.0);
  // The whole file is read into memory, because the server is given bytes and not a path.
  std::ifstream in(file("a.flac"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  support::StandInServer server;
  server.serveBytes("/stream", bytes, "audio/flac");
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  await(player->play());
  await(player->load({Source{server.url("/stream/a.flac"), {{"X-Device", "abc"}, {"X-Client", "kestrune"}}, 0}},
                     std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  // Without a request the loop below would check nothing and still pass.
  ASSERT_FALSE(server.requests().empty());
  // libmpv may ask for one stream more than once, for instance to seek in it, and the fields have
  // to be on each request.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.headers.get("X-Device"), "abc");
    EXPECT_EQ(request.headers.get("X-Client"), "kestrune");
  }
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, AStreamFromAnUntrustedCertificateIsNotPlayed) {
  makeTone(file("a.flac"), 440, 0.5);
  std::ifstream in(file("a.flac"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // No authority vouches for a self-signed certificate, so verification has to refuse it.
  support::StandInServer server(net::HttpServerOptions{.tlsPem = support::selfSignedPem()});
  server.serveBytes("/stream", bytes, "audio/flac");
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  await(player->play());
  auto load = player->load({Source{server.url("/stream/a.flac?token=x"), {}, 0}}, std::nullopt, std::nullopt);
  EXPECT_THROW(await(std::move(load)), PlayerError);
  // The refusal comes during the TLS handshake, before any HTTP is sent, so the server sees
  // neither the path nor the token in the query.
  EXPECT_TRUE(server.requests().empty());
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, ALoadForgetsASeekMeantForTheEntryBeforeIt) {
  makeTone(file("a.flac"), 440, 3.0);
  makeTone(file("b.flac"), 440, 3.0);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  // Left unawaited on purpose: the seek has to be asked while this load is still under way.
  auto first = player->load(sources({file("a.flac")}), std::nullopt, std::nullopt);
  await(player->seek(std::chrono::seconds(2)));  // the length is not known yet: the seek waits for it
  await(player->load(sources({file("b.flac")}), std::nullopt, std::nullopt));
  // A known length is what a waiting seek waits for. Once b.flac has one, a seek left over from
  // a.flac would be carried out, and the 200 ms that follow give it time to show.
  ASSERT_TRUE(base::runUntil([&] { return player->duration() > std::chrono::seconds(1); }));
  base::runUntil([] { return false; }, std::chrono::milliseconds(200));
  // Nothing was asked to play, so the position stays near 0, while a leftover seek would put it at
  // 2 s.
  EXPECT_LT(player->position(), std::chrono::milliseconds(500));
  // libmpv is asked as well, in case the player's own position hides a seek. An unreadable answer
  // becomes 9 and fails the bound.
  EXPECT_LT(realNumber(await(player->property("time-pos"))).value_or(9), 0.5);
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, PlayAskedDuringALoadIsCarriedOut) {
  makeTone(file("a.flac"), 440, 2.0);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  auto load = player->load(sources({file("a.flac")}), std::nullopt, std::nullopt);
  // The load has not been awaited yet, so this request overlaps it. Were it dropped, the file
  // would stay paused and never reach completed.
  await(player->play());
  await(std::move(load));
  EXPECT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, SettingsReachLibmpvAndComeBackAsPlayerData) {
  makeTone(file("a.flac"), 440, 2.0);
  makeTone(file("b.flac"), 440, 2.0);
  makeTone(file("c.flac"), 440, 2.0);
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  std::vector<PlayerData> data;
  // Listening starts before the first change, since the checks near the end search everything
  // collected here.
  auto subscription = player->playerData().listen([&](const PlayerData& d) { data.push_back(d); });
  await(player->load(sources({file("a.flac"), file("b.flac"), file("c.flac")}), std::nullopt, std::nullopt));

  int rebuilt = 0;
  bridge->settings().onOutputRebuilt = [&] { ++rebuilt; };
  ASSERT_TRUE(base::runUntil([&] { return player->duration() > std::chrono::seconds(1); }));
  await(player->seek(std::chrono::milliseconds(500)));  // libmpv builds its filters again from their text
  EXPECT_GE(rebuilt, 1);

  await(player->setVolume(0.5));
  ASSERT_TRUE(base::runUntil([&] { return player->volume() == 0.5; }));
  // The player's volume runs from 0 to 1 and libmpv's is in percent, so 0.5 is read back as 50.
  EXPECT_EQ(await(player->property("volume")), "50.000000");
  await(player->setLoopMode(LoopMode::all));
  EXPECT_EQ(await(player->property("loop-playlist")), "inf");
  EXPECT_EQ(player->loopMode(), LoopMode::all);
  // Repeating one entry is a different libmpv property from repeating the list, so each mode is
  // checked on its own.
  await(player->setLoopMode(LoopMode::one));
  EXPECT_EQ(await(player->property("loop-file")), "inf");
  EXPECT_THROW(await(player->setPitch(1.5)), std::invalid_argument);  // pitch correction is off
  EXPECT_THROW(await(player->setSpeed(0)), std::invalid_argument);

  // Neighbours under the loop modes (the current entry is the first of three).
  const std::pair<LoopMode, std::pair<std::optional<int>, std::optional<int>>> neighbours[] = {
      {LoopMode::off, {1, std::nullopt}}, {LoopMode::all, {1, 2}}, {LoopMode::one, {0, 0}}};
  const int at = player->currentIndex();
  // The expected neighbours hold only for the first entry, so another index ends the test here.
  ASSERT_EQ(at, 0);
  // From index 0 of three, off gives 1 and no previous entry, all wraps backwards to 2, and one
  // gives the entry itself both ways.
  for (const auto& [mode, expected] : neighbours) {
    await(player->setLoopMode(mode));
    EXPECT_EQ(player->nextIndex(), expected.first);
    EXPECT_EQ(player->previousIndex(), expected.second);
  }

  // Shuffling reorders libmpv's playlist; every source keeps its tag and the current entry stays current.
  await(player->setShuffle(true));
  EXPECT_TRUE(player->shuffle());
  ASSERT_EQ(player->sequence().size(), 3u);
  std::vector<int> tags;
  for (const auto& source : player->sequence()) {
    tags.push_back(std::any_cast<int>(source.tag));
    // The tag is the source's place before shuffling, so tag 2 has to go with 'a' + 2, which is
    // c.flac. This catches a shuffle that moves the files but not their tags.
    EXPECT_EQ(normalizeUri(source.uri), file(std::string(1, static_cast<char>('a' + tags.back())) + ".flac"));
  }
  // The shuffled order cannot be foretold, so only the set is compared: no tag lost and none
  // doubled.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2}));
  // The index of the current entry may have changed, but its tag still has to be that of a.flac,
  // which was current before.
  EXPECT_EQ(std::any_cast<int>(player->sequence()[player->currentIndex()].tag), 0);

  auto has = [&](auto pick) { return std::any_of(data.begin(), data.end(), pick); };
  EXPECT_TRUE(has([](const PlayerData& d) { return d.volume == 0.5; }));
  EXPECT_TRUE(has([](const PlayerData& d) { return d.loopMode == LoopMode::all; }));
  EXPECT_TRUE(has([](const PlayerData& d) { return d.shuffle == true; }));

  await(player->clear());
  EXPECT_TRUE(player->sequence().empty());
  EXPECT_FALSE(player->hasNext());
  EXPECT_EQ(player->processingState(), ProcessingState::idle);
  EXPECT_EQ(await(player->property("playlist-count")), "0");
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, PlayersByIdAndTheirRelease) {
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  EXPECT_THROW(await(bridge->createPlayer("main")), PlayerError);
  auto preview = await(bridge->createPlayer("preview"));
  EXPECT_FALSE(bridge->anyPlaying());
  // Nothing is loaded here: having been asked to play is enough for the bridge to count a player
  // as playing.
  await(preview->play());
  EXPECT_TRUE(bridge->anyPlaying());
  auto first = bridge->disposePlayer("preview");
  auto second = bridge->disposePlayer("preview");  // waits for the first
  // Only the second task is awaited. If the first is ready by then, the second did not finish
  // ahead of it.
  await(std::move(second));
  EXPECT_TRUE(first.ready());
  try {
    // A disposal asked after the release is over finds no such id and fails, unlike the
    // overlapping one above.
    await(bridge->disposePlayer("preview"));
    FAIL();
  } catch (const PlayerError& error) {
    EXPECT_STREQ(error.what(), "Player preview doesn't exist.");
  }
  EXPECT_TRUE(await(bridge->audioFilterCommand("g", "1", "equalizer@b0")));  // nobody plays: nobody refused
  await(bridge->disposeAllPlayers());
  EXPECT_EQ(bridge->player("main"), nullptr);
  try {
    // The test's own pointer keeps the object alive after the bridge has let go of it, and a call
    // on it has to fail with an error.
    await(player->setVolume(1));
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "[Player] has been disposed");
  }
}

TEST_F(PlayerTest, APlayerIsMadeOffTheUiThread) {
  // libmpv reads an included configuration file while its handle is made; from a pipe it waits for a writer, which
  // only this thread opens, so a handle made on this thread would never be made.
  const auto pipe = dir_ / "slow.conf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  BridgeSettings settings;
  settings.options = pcmOutput(pcm());
  settings.options.emplace_back("include", pipe.string());
  auto bridge = std::make_shared<PlayerBridge>(settings);
  // Without the worker the handle would hold this thread for good: the guard lets it go after a while, and the
  // test then fails instead of hanging.
  std::atomic<bool> done{false};
  // Between here and the join only EXPECT is used: an ASSERT would return with the thread still
  // joinable, which ends the whole process.
  std::thread guard([&] {
    // 1500 waits of 10 ms are about 15 s, longer than the 10 s or so of the loop below, so the
    // guard steps in only after that loop has had its chance.
    for (int i = 0; i < 1500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!done) {
      // Opening a pipe for writing without blocking fails while nobody reads it. Once it succeeds,
      // closing it again gives the reader an end of file.
      if (const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto made = bridge->createPlayer("main");
  // This thread's loop runs meanwhile, and finds the handle's maker reading.
  int fd = -1;
  bool opened = false;
  for (int i = 0; i < 500 && !opened; ++i) {
    base::runUntil([] { return false; }, std::chrono::milliseconds(20));
    // Success proves that a reader has the pipe open, and the descriptor is kept so that the
    // reader goes on waiting.
    opened = (fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;
  }
  // Taken while the pipe is still held open. After the close the handle may be finished at any
  // moment, and the answer would prove nothing.
  const bool madeMeanwhile = made.ready();
  if (fd >= 0) close(fd);  // an empty file: the handle goes on
  // Set before the join, which would otherwise wait for the guard to run out its time.
  done = true;
  guard.join();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(madeMeanwhile);
  auto player = await(std::move(made));
  EXPECT_EQ(await(player->property("idle-active")), "yes");
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, APlayerMadeWhileLibmpvLoadsTakesWhatWasAskedOfIt) {
  makeTone(file("a.flac"), 440, 1.0);
  makeTone(file("b.flac"), 660, 1.0);
  // The test decides when libmpv counts as loaded: the bridge gets this completer's task and makes
  // no libmpv player before it completes.
  base::Completer<> loaded;
  BridgeSettings settings;
  settings.options = pcmOutput(pcm());
  auto bridge = std::make_shared<PlayerBridge>(settings, loaded.task());
  auto player = bridge->makePlayer("main");
  EXPECT_EQ(bridge->player("main"), player);
  // The id is taken as soon as makePlayer returns, although libmpv has not been loaded.
  EXPECT_THROW(bridge->makePlayer("main"), PlayerError);
  // Asked before there is a libmpv player: answered from the empty state, carried out once it comes.
  std::vector<PlayerData> data;
  auto subscription = player->playerData().listen([&](const PlayerData& d) { data.push_back(d); });
  auto volume = player->setVolume(0.5);
  auto load = player->load(sources({file("a.flac"), file("b.flac")}), std::chrono::milliseconds(500), 1);
  // Gives anything carried out too early time to show before the empty state is checked.
  base::runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(player->created().ready());
  EXPECT_FALSE(load.ready());
  EXPECT_EQ(player->processingState(), ProcessingState::idle);
  EXPECT_FALSE(player->playing());
  EXPECT_TRUE(player->sequence().empty());
  EXPECT_FALSE(bridge->anyPlaying());
  EXPECT_FALSE(player->filterCommand("g", "1", "equalizer@b0"));

  loaded.complete();
  await(std::move(volume));
  await(std::move(load));
  EXPECT_EQ(player->sequence().size(), 2U);
  EXPECT_EQ(player->currentIndex(), 1);
  EXPECT_DOUBLE_EQ(player->volume(), 0.5);
  EXPECT_EQ(await(player->property("volume")), "50.000000");
  // The load's entry and place reached libmpv: what plays is the second half of the second file.
  double at = 0;
  // Reads the place for up to 200 rounds of 20 ms, as libmpv may still be seeking. A missing value
  // counts as 0 and is read again.
  for (int i = 0; i < 200 && std::abs(at - 0.5) >= 0.05; ++i) {
    base::runUntil([] { return false; }, std::chrono::milliseconds(20));
    at = realNumber(await(player->property("time-pos"))).value_or(0);
  }
  EXPECT_NEAR(at, 0.5, 0.05);
  await(player->play());
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  const auto sound = sounding();
  // Samples divided by the rate give seconds: b.flac lasts 1 s and starts at 500 ms, which leaves
  // 0.5 s of sound.
  EXPECT_NEAR(static_cast<double>(sound.size()) / kRate, 0.5, 0.1);
  // The two files differ in pitch, so a strong 660 Hz with little 440 Hz shows that a.flac was not
  // heard.
  EXPECT_GT(support::toneLevel(sound, 0, sound.size(), 660), 10 * support::toneLevel(sound, 0, sound.size(), 440));
  await(bridge->disposeAllPlayers());
}

TEST_F(PlayerTest, APlayerWhoseLibmpvFailedToLoadFailsWhatWasAskedAndLeavesTheBridge) {
  base::Completer<> loaded;
  auto bridge = std::make_shared<PlayerBridge>(BridgeSettings{}, loaded.task());
  auto player = bridge->makePlayer("main");
  // Asked before the load fails, so this task is still waiting and has to receive the load's own
  // error.
  auto play = player->play();
  loaded.fail(std::make_exception_ptr(LibraryNotFound(kLibraryNotFoundText)));
  EXPECT_THROW(await(std::move(play)), LibraryNotFound);
  EXPECT_EQ(bridge->player("main"), nullptr);
  // The player never had a libmpv handle, and releasing it still has to finish without an error.
  await(player->release());
}

}  // namespace
}  // namespace player
