// The chain engine's passes against a stand-in for the players that records what it is sent, and the FFmpeg
// capabilities by version text.
#include "eq/eq_engine.hpp"

#include <deque>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/task.hpp"
#include "eq/eq_engine_impl.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

// The players as the engine sees them: each full text and each command is recorded; a command can be held until
// the test releases it, refused, or fail outright, and so can a full set.
class Players : public base::Object {
 public:
  struct Settings {
    std::string audioFilters;
  };

  Settings& settings() { return settings_; }

  base::Task<> setAudioFilters(std::string text) {
    if (failSets > 0) {
      --failSets;
      throw std::runtime_error("the player went away");
    }
    sets.push_back(text);
    settings_.audioFilters = text;
    co_return;
  }

  base::Task<bool> audioFilterCommand(std::string key, std::string value, std::string target) {
    commands.push_back(EqCommand{key, value, target});
    if (failCommands > 0) {
      --failCommands;
      throw std::runtime_error("the player went away");
    }
    if (hold) {
      auto wait = hold->task();
      co_await wait;
    }
    if (refuse < 0) co_return false;
    if (refuse > 0) {
      --refuse;
      co_return false;
    }
    co_return true;
  }

  bool anyPlaying() const { return playing; }

  std::vector<std::string> sets;
  std::vector<EqCommand> commands;
  bool playing = true;
  int refuse = 0;  // how many commands are refused next (negative: all)
  int failSets = 0;
  int failCommands = 0;
  std::optional<base::Completer<>> hold;

 private:
  Settings settings_;
};

using Engine = EqEngineOf<Players>;

// A chain of bells; the same frequencies share a graph, so chains differing in gains alone go by commands.
EqChainPtr bells(std::vector<double> gains) {
  EqChainRequest request{.limiterGain = 1.0};
  for (std::size_t i = 0; i < gains.size(); ++i)
    request.bands.push_back(EqBand{.freq = 100.0 * static_cast<double>(i + 1), .gain = gains[i]});
  return buildEqChain(request);
}

class EqEngineTest : public ::testing::Test {
 protected:
  // Lets the engine's awaits resume and its drain come to rest.
  void settle() {
    ASSERT_TRUE(base::runUntil([&] { return !engine->running(); }, 2s));
  }
  void advance(base::Duration by) {
    clock.advance(by);
    settle();
  }

  base::TestClock clock;
  std::shared_ptr<Players> players = base::make<Players>();
  std::shared_ptr<Engine> engine = base::make<Engine>(players);
};

TEST_F(EqEngineTest, ShapeChangesSetTheTextAndGainChangesGoByCommandUntilPlaybackStops) {
  const auto first = bells({3, 0});
  engine->apply(first);
  settle();
  ASSERT_EQ(players->sets, std::vector{first->af()});
  engine->apply(bells({3, 0}));  // the same chain again sends nothing
  settle();
  EXPECT_EQ(players->sets.size(), 1u);
  EXPECT_TRUE(players->commands.empty());

  const auto louder = bells({3, 6});
  engine->apply(louder);
  settle();
  ASSERT_EQ(players->commands.size(), 1u);
  EXPECT_EQ(players->commands[0].value, "6");
  EXPECT_EQ(players->settings().audioFilters, louder->af());  // later players start with it
  EXPECT_EQ(players->sets.size(), 1u);

  // While something plays the text waits, looked at again every second; once playback stops it is set once.
  advance(400ms);
  advance(3s);
  EXPECT_EQ(players->sets.size(), 1u);
  players->playing = false;
  advance(1s);
  EXPECT_EQ(players->sets, (std::vector{first->af(), louder->af()}));
  advance(10s);
  EXPECT_EQ(players->sets.size(), 2u);

  // Off is the empty chain: another shape, so "af" is emptied.
  engine->apply(EqChain::empty());
  settle();
  EXPECT_EQ(players->sets.back(), "");
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(EqEngineTest, ChainsHandedInDuringACommandLeaveOnlyTheNewest) {
  engine->apply(bells({0, 0}));
  settle();
  players->hold.emplace();
  engine->apply(bells({1, 0}));
  ASSERT_TRUE(base::runUntil([&] { return !players->commands.empty(); }));
  engine->apply(bells({2, 0}));
  engine->apply(bells({3, 0}));
  engine->apply(bells({4, 5}));
  players->hold->complete();
  players->hold.reset();
  settle();
  std::vector<std::string> sent;
  for (const auto& command : players->commands) sent.push_back(command.value);
  EXPECT_EQ(sent, (std::vector<std::string>{"1", "4", "5"}));
  EXPECT_EQ(engine->current()->af(), bells({4, 5})->af());
}

TEST_F(EqEngineTest, ARebuiltGraphGetsEveryLiveValueAgainOnlyAfterLiveChanges) {
  const auto chain = bells({0, 0});
  engine->apply(chain);
  settle();
  engine->rebuilt();  // nothing changed live since the full text
  settle();
  EXPECT_TRUE(players->commands.empty());

  engine->apply(bells({2, 0}));
  settle();
  players->commands.clear();
  engine->rebuilt();
  settle();
  EXPECT_EQ(players->commands, bells({2, 0})->allValues());
}

// A seek or a track change during a glide, while a command is on its way: the rebuilt graph holds the last full
// text, so the chain handed in next must send all of its values, not only those that differ from the one before.
TEST_F(EqEngineTest, AChainHandedInAfterARebuildSendsAllOfItsValues) {
  engine->apply(bells({0, 0}));
  engine->apply(bells({4, 2}));
  settle();
  players->commands.clear();
  players->hold.emplace();
  engine->apply(bells({4, 3}));
  ASSERT_TRUE(base::runUntil([&] { return players->commands.size() == 1; }));
  engine->rebuilt();
  engine->apply(bells({5, 3}));
  players->commands.clear();
  players->hold->complete();
  players->hold.reset();
  settle();
  EXPECT_EQ(players->commands, bells({5, 3})->allValues());
}

// The first live change is on its way when a player builds its graph again: the command may have reached the old
// graph, so the new one gets every value.
TEST_F(EqEngineTest, ARebuildWhileCommandsAreOnTheirWayResendsTheirChain) {
  engine->apply(bells({0, 0}));
  settle();
  players->hold.emplace();
  engine->apply(bells({4, 0}));
  ASSERT_TRUE(base::runUntil([&] { return players->commands.size() == 1; }));
  engine->rebuilt();
  players->commands.clear();
  players->hold->complete();
  players->hold.reset();
  settle();
  EXPECT_EQ(players->commands, bells({4, 0})->allValues());
}

TEST_F(EqEngineTest, RefusedCommandsAreRetriedThirtyTimesBetweenRebuilds) {
  engine->apply(bells({0, 0}));
  settle();
  engine->apply(bells({1, 0}));  // accepted: the players now differ from the full text
  settle();
  players->refuse = -1;
  engine->apply(bells({2, 0}));
  settle();
  const auto perResend = bells({2, 0})->allValues().size();
  players->commands.clear();
  for (int i = 0; i < 40; ++i) advance(100ms);
  EXPECT_EQ(players->commands.size(), 30 * perResend);

  // A rebuild counts anew; once the players take the values, retrying stops, and only the second look that
  // follows every rebuild sends them again.
  players->refuse = 0;
  engine->rebuilt();
  settle();
  players->commands.clear();
  advance(1s);
  EXPECT_EQ(players->commands, bells({2, 0})->allValues());
}

TEST_F(EqEngineTest, ARefusalRightAfterAFullTextIsNotRetried) {
  engine->apply(bells({0, 0}));
  settle();
  players->refuse = 1;
  engine->apply(bells({1, 0}));
  settle();
  players->commands.clear();
  advance(500ms);
  EXPECT_TRUE(players->commands.empty());
}

TEST_F(EqEngineTest, AFailedSetKeepsTheLastTextAndTheNextChainIsSetInFull) {
  const auto first = bells({0, 0});
  engine->apply(first);
  settle();
  players->failSets = 1;
  engine->apply(bells({0, 0, 0}));
  settle();
  EXPECT_EQ(engine->lastAf(), first->af());
  engine->apply(bells({0, 0, 0}));  // the same chain is set, in full
  settle();
  EXPECT_EQ(players->sets.back(), bells({0, 0, 0})->af());
}

// Commands failing halfway leave the players with some values sent: the next chain is set in full even when its
// text is the one set last.
TEST_F(EqEngineTest, AfterAFailureTheTextIsSetAgainEvenWhenItIsTheLastOne) {
  const auto first = bells({0, 0});
  engine->apply(first);
  settle();
  players->failCommands = 1;
  engine->apply(bells({3, 0}));
  settle();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  engine->apply(first);
  settle();
  EXPECT_EQ(players->sets, (std::vector{first->af(), first->af()}));
}

TEST(EqCapabilitiesTest, VersionTextsGiveTheirCapabilities) {
  struct Case {
    std::string version;
    bool dynamic;
    bool latency;
    bool named;
  };
  const Case cases[] = {
      {"n7.1", true, true, true},
      {"7.0.2", true, true, true},
      {"6.0", false, true, true},
      {"5.1.2-3", false, true, true},
      {"5.0", false, false, true},
      {"4.4.2-0ubuntu0.22.04.1", false, false, true},
      {"N-112233-gabcdef", true, true, false},
      {"git-2024", true, true, false},
      {"", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const auto capabilities = EqCapabilities::forFfmpeg(c.version);
    EXPECT_EQ(capabilities.dynamicBands, c.dynamic);
    EXPECT_EQ(capabilities.limiterLatency, c.latency);
    EXPECT_EQ(capabilities.ffmpeg.has_value(), c.named);
  }
}

TEST(EqCapabilitiesTest, WhyABandCannotBeDynamic) {
  const auto seven = EqCapabilities::forFfmpeg("n7.1");
  const auto six = EqCapabilities::forFfmpeg("6.1.1");
  EXPECT_EQ(seven.whyNotDynamic(EqBand{.shape = EqShape::notch}), "This shape has no gain, so it can’t be dynamic.");
  EXPECT_EQ(seven.whyNotDynamic(EqBand{.shape = EqShape::tilt}), "A tilt can’t be dynamic. Use a shelf or a bell.");
  EXPECT_EQ(seven.whyNotDynamic(EqBand{.place = EqPlace::side}), "Only a band on both channels can be dynamic.");
  EXPECT_EQ(seven.whyNotDynamic(EqBand{.shape = EqShape::lowShelf}), std::nullopt);
  EXPECT_EQ(six.whyNotDynamic(EqBand{}), "Dynamic bands need FFmpeg 7.0 or later; this system’s libmpv has 6.1.1.");
  EXPECT_EQ(EqCapabilities{.dynamicBands = false}.whyNotDynamic(EqBand{}),
            "Dynamic bands need FFmpeg 7.0 or later; this system’s libmpv has an older one.");
}

}  // namespace
}  // namespace eq
