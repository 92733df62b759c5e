// The castable player over a real local player (libmpv, no sound card) and the tests' own speaker: the two
// hand-overs and the speaker following the local queue.
#include "cast/castable_player.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/media_files.hpp"
#include "support/temp_folder.hpp"
#include "test_speaker.hpp"

namespace cast::testing {
namespace {

using namespace std::chrono_literals;

class CastablePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    player::BridgeSettings settings;
    settings.options = {{"ao", "null"}};
    bridge = base::make<player::PlayerBridge>(settings);
    local = base::runSync(bridge->createPlayer("main"));
    std::vector<player::Source> sources;
    for (int i = 0; i < 3; ++i) {
      const auto path = folder.path() / fmt::format("{}.flac", i);
      support::makeTone(path, 440 + 110 * i, 20);
      sources.push_back({.uri = path.string()});
    }
    base::runSync(local->load(sources, std::nullopt, 0), 20s);
    castable = base::make<CastablePlayer>(local);
    castable->setItemOf([](const player::Source& source) -> std::optional<CastItem> {
      return CastItem{.id = source.uri, .uri = "file://" + source.uri, .title = source.uri, .duration = 20s};
    });
  }
  void TearDown() override {
    base::runSync(castable->endCast(false));
    base::runSync(bridge->disposeAllPlayers());
  }

  CastSessionOpener opener() {
    return [this](CastSessionHooks hooks) {
      return base::make<CastSession>(speaker, files, std::move(hooks), [](CastEnd) {}, [](CastItem) {});
    };
  }
  /// The speaker reports that it plays its current load at `position`.
  void speakerPlays(base::Duration position) {
    const auto& session = castable->session();
    ASSERT_TRUE(session && session->current());
    speaker->reading = {.state = CastState::playing, .position = position, .uri = session->current()->url};
    base::runSync(session->read());
  }

  support::TempFolder folder;
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<player::AudioPlayer> local;
  std::shared_ptr<CastablePlayer> castable;
  std::shared_ptr<TestSpeaker> speaker = std::make_shared<TestSpeaker>();
  std::shared_ptr<TestFiles> files = std::make_shared<TestFiles>();
};

TEST_F(CastablePlayerTest, CastingWhilePausedLoadsPausedAtTheLocalPosition) {
  base::runSync(local->seek(3s));
  base::runSync(castable->cast(opener()));
  EXPECT_TRUE(castable->casting());
  EXPECT_EQ(speaker->commands.front(), "setTrack http://files/" + local->sequence()[0].uri + "/1");
  EXPECT_EQ(speaker->commands[1], "seek 3000");
  EXPECT_FALSE(local->playing());
  // While casting the local volume stays, and the queue's moves reach the speaker.
  base::runSync(castable->setVolume(0.2));
  EXPECT_DOUBLE_EQ(local->volume(), 1.0);
  base::runSync(castable->seek(0us, 2));
  ASSERT_TRUE(base::runUntil([&] { return castable->session()->item()->id == local->sequence()[2].uri; }));
  // Emptying the queue stops the speaker.
  base::runSync(local->clear());
  ASSERT_TRUE(base::runUntil([&] { return speaker->commands.back() == "stop"; }));
}

TEST_F(CastablePlayerTest, CastingWhilePlayingHandsOverOnceTheSpeakerPlaysAndComesBackAtItsPosition) {
  base::runSync(local->play());
  ASSERT_TRUE(base::runUntil([&] { return local->position() > 500ms; }));
  auto casting = castable->cast(opener());
  EXPECT_TRUE(castable->castConnecting());
  ASSERT_TRUE(base::runUntil([&] { return castable->session()->current().has_value(); }));
  // The speaker starts ahead of this computer, which plays on until the speaker does.
  ASSERT_GE(speaker->commands.size(), 2u);
  const auto aheadBy = std::stoi(speaker->commands[1].substr(5)) -
                       std::chrono::duration_cast<std::chrono::milliseconds>(local->position()).count();
  EXPECT_NEAR(aheadBy, 2000, 500);
  EXPECT_TRUE(local->playing());
  speakerPlays(4s);
  base::runSync(std::move(casting));
  EXPECT_TRUE(castable->casting());
  EXPECT_FALSE(local->playing());
  // The volume is put back after the fade; the player reports it back a moment later.
  EXPECT_TRUE(base::runUntil([&] { return local->volume() == 1.0; })) << "volume " << local->volume();

  // Back here at the speaker's position, playing.
  speakerPlays(7s);
  base::runSync(castable->endCast(true));
  EXPECT_FALSE(castable->casting());
  EXPECT_TRUE(base::runUntil([&] { return local->playing(); }));
  EXPECT_NEAR(std::chrono::duration_cast<std::chrono::milliseconds>(local->position()).count(), 7000, 1000);
  EXPECT_EQ(speaker->commands.back(), "close");
}

TEST_F(CastablePlayerTest, WhatHappensHereDuringTheStartReachesTheSpeakerAtTheHandOver) {
  struct Case {
    const char* what;
    bool skip;
    std::string command;
  };
  for (const auto& [what, skip, command] :
       std::vector<Case>{{"a skip to the next track", true, "setTrack"}, {"a pause", false, "pause"}}) {
    SCOPED_TRACE(what);
    base::runSync(local->seek(0us, 0));
    base::runSync(local->play());
    // The player reports the entry it jumped to a moment after the jump.
    ASSERT_TRUE(base::runUntil([&] { return local->currentIndex() == 0 && local->position() > 200ms; }));
    speaker->commands.clear();
    auto casting = castable->cast(opener());
    ASSERT_TRUE(base::runUntil([&] { return castable->session()->current().has_value(); }));
    if (skip) {
      base::runSync(castable->seekToNext());
      ASSERT_TRUE(base::runUntil([&] { return local->currentIndex() == 1; }));
    } else {
      base::runSync(castable->pause());
    }
    speakerPlays(3s);
    // From now on it names no track, as one that has not yet taken the next would.
    speaker->reading.uri.clear();
    base::runSync(std::move(casting));
    ASSERT_TRUE(castable->casting());
    if (skip) {
      // The speaker is moved to what plays here now, from its start.
      const auto moved = "setTrack http://files/" + local->sequence()[1].uri + "/";
      ASSERT_TRUE(base::runUntil([&] {
        return std::any_of(speaker->commands.begin(), speaker->commands.end(),
                           [&](const std::string& command) { return command.starts_with(moved); });
      }));
      EXPECT_EQ(castable->session()->item()->id, local->sequence()[1].uri);
      EXPECT_TRUE(castable->playing());
    } else {
      EXPECT_EQ(speaker->commands.back(), "pause");
      EXPECT_FALSE(castable->playing());
    }
    EXPECT_FALSE(local->playing());
    // The fade's last step puts the volume back; the player reports it a moment later.
    EXPECT_TRUE(base::runUntil([&] { return local->volume() == 1.0; })) << "volume " << local->volume();
    base::runSync(castable->endCast(false));
  }
}

TEST_F(CastablePlayerTest, SwitchingSpeakersStartsTheNewOneWhereTheOldOnePlayed) {
  base::runSync(castable->cast(opener()));
  base::runSync(castable->play());
  speakerPlays(7s);
  auto other = std::make_shared<TestSpeaker>();
  base::runSync(castable->cast([&](CastSessionHooks hooks) {
    return base::make<CastSession>(
        other, std::make_shared<TestFiles>(), std::move(hooks), [](CastEnd) {}, [](CastItem) {});
  }));
  // The first speaker is stopped and let go without this computer playing in between.
  EXPECT_EQ(std::vector<std::string>(speaker->commands.end() - 3, speaker->commands.end()),
            (std::vector<std::string>{"stop", "release", "close"}));
  EXPECT_FALSE(local->playing());
  ASSERT_GE(other->commands.size(), 3u);
  // The old speaker's clock ran on a little since its reading.
  ASSERT_TRUE(other->commands[1].starts_with("seek "));
  EXPECT_NEAR(std::stoi(other->commands[1].substr(5)), 7000, 500);
  EXPECT_EQ(other->commands[2], "play");
  EXPECT_TRUE(castable->playing());
}

TEST_F(CastablePlayerTest, EndingAfterTheSpeakerFinishedTheQueueDoesNotPlayHere) {
  base::runSync(local->seek(0us, 2));
  // Cast only once the player reports the last entry: before then the speaker would be given the first.
  ASSERT_TRUE(base::runUntil([&] { return local->currentIndex() == 2; }));
  base::runSync(castable->cast(opener()));
  base::runSync(castable->play());
  speakerPlays(19s);
  speaker->reading.state = CastState::stopped;
  base::runSync(castable->session()->read());
  ASSERT_EQ(castable->processingState(), player::ProcessingState::completed);
  base::runSync(castable->endCast(true));
  EXPECT_FALSE(base::runUntil([&] { return local->playing(); }, 500ms));
}

TEST_F(CastablePlayerTest, ThePositionStreamFollowsTheSpeakerWhileCastingAndThisComputerOtherwise) {
  std::vector<player::Micros> first;
  std::vector<player::Micros> second;
  auto one = castable->positionStream([&](player::Micros at) { first.push_back(at); });
  const auto two = castable->positionStream([&](player::Micros at) { second.push_back(at); });
  // Here: the local player's reports, as it plays.
  base::runSync(local->play());
  ASSERT_TRUE(base::runUntil([&] { return !first.empty() && first.back() > 300ms; }));
  base::runSync(local->pause());

  // Casting: the speaker's position, which the paused local player never reports.
  base::runSync(castable->cast(opener()));
  base::runSync(castable->play());
  speakerPlays(9s);
  ASSERT_TRUE(base::runUntil([&] { return !first.empty() && first.back() >= 9s; }));
  // A listener that ends hears nothing more, while the other goes on hearing the speaker's clock.
  one.reset();
  const auto heard = first.size();
  const auto before = second.size();
  ASSERT_TRUE(base::runUntil([&] { return second.size() >= before + 3; }));
  EXPECT_EQ(first.size(), heard);

  // Back here, the local player's reports again, from where the speaker was.
  base::runSync(castable->endCast(true));
  ASSERT_TRUE(base::runUntil([&] { return local->playing(); }));
  second.clear();
  ASSERT_TRUE(base::runUntil([&] { return !second.empty() && second.back() > 9500ms; }));
}

// A seek to a place in another entry while casting puts that entry on the speaker at the place, and the speaker's
// track is never sought or moved on the way; the local queue and the position shown follow.
TEST_F(CastablePlayerTest, ASeekToAnotherEntryWhileCastingPlaysThatEntryOnTheSpeakerAtThePlace) {
  base::runSync(castable->cast(opener()));
  base::runSync(castable->play());
  speakerPlays(4s);
  speaker->commands.clear();
  base::runSync(castable->seek(6s, 2));
  const auto wanted = "setTrack http://files/" + local->sequence()[2].uri + "/";
  const auto& commands = speaker->commands;
  // At the place before it plays, so that nothing of the track's start is heard.
  ASSERT_GE(commands.size(), 3u) << fmt::format("{}", commands);
  EXPECT_TRUE(commands[0].starts_with(wanted)) << fmt::format("{}", commands);
  EXPECT_EQ(std::vector(commands.begin() + 1, commands.begin() + 3), (std::vector<std::string>{"seek 6000", "play"}))
      << fmt::format("{}", commands);
  EXPECT_EQ(castable->session()->item()->id, local->sequence()[2].uri);
  EXPECT_TRUE(castable->playing());
  EXPECT_NEAR(std::chrono::duration<double>(castable->position()).count(), 6.0, 0.5);
  EXPECT_EQ(local->currentIndex(), 2);
  EXPECT_EQ(local->position(), 6s);
  EXPECT_FALSE(local->playing());
  // The local queue's report of the move is the seek's own: nothing more reaches the speaker but the line-up.
  const auto sent = commands.size();
  speakerPlays(6s);
  EXPECT_FALSE(base::runUntil(
      [&] {
        return std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(sent), commands.end(),
                           [](const std::string& command) { return !command.starts_with("setNext"); });
      },
      500ms))
      << fmt::format("{}", commands);
}

}  // namespace
}  // namespace cast::testing
