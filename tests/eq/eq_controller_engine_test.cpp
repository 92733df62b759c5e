// The controller over the real chain engine, whose players are a stand-in that records what it is sent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_engine_impl.hpp"
#include "eq_controller_fixture.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

class RecordingPlayers : public base::Object {
 public:
  struct Settings {
    std::string audioFilters;
  };

  Settings& settings() { return settings_; }
  bool anyPlaying() const { return true; }

  base::Task<> setAudioFilters(std::string text) {
    sets.push_back(text);
    settings_.audioFilters = std::move(text);
    co_return;
  }

  base::Task<bool> audioFilterCommand(std::string key, std::string value, std::string target) {
    commands.push_back(EqCommand{std::move(key), std::move(value), std::move(target)});
    co_return true;
  }

  /// The commands sent to one filter since the last look, which forgets them.
  std::vector<EqCommand> takeCommands(std::string_view target) {
    std::vector<EqCommand> taken;
    for (auto& command : commands)
      if (command.target == target) taken.push_back(command);
    commands.clear();
    return taken;
  }

  std::vector<std::string> sets;
  std::vector<EqCommand> commands;

 private:
  Settings settings_;
};

class EqControllerEngineTest : public EqControllerTest {
 protected:
  void SetUp() override {
    EqControllerTest::SetUp();
    players = base::make<RecordingPlayers>();
    engine = base::make<EqEngineOf<RecordingPlayers>>(players);
    controller = make(kSpeakers, engine);
    drained();
  }

  void drained() {
    ASSERT_TRUE(base::runUntil([&] { return !engine->running(); }));
  }

  std::shared_ptr<RecordingPlayers> players;
  std::shared_ptr<EqEngineOf<RecordingPlayers>> engine;
  std::shared_ptr<EqController> controller;
};

TEST_F(EqControllerEngineTest, EditsAndTheGlideReachThePlayersOneCommandPerChangedValue) {
  EXPECT_TRUE(players->sets.empty());  // off: the players keep the empty text they start with
  controller->setOn(true);
  drained();
  ASSERT_EQ(players->sets, std::vector<std::string>{controller->chain()->af()});

  // A drag of one band's gain under a manual preamp: one gain command per update, nothing else.
  controller->setPreampDb(0);
  drained();
  players->commands.clear();
  const auto band = controller->editedBands()[3];
  for (int i = 1; i <= 20; ++i) {
    controller->updateBand(3, band.copyWith({.gain = i * 0.5}));
    drained();
    clock.advance(16ms);
  }
  EXPECT_EQ(players->commands.size(), 20U);
  const auto gains = players->takeCommands("equalizer@b3");
  ASSERT_EQ(gains.size(), 20U);
  EXPECT_EQ(gains.back(), (EqCommand{"g", "10", "equalizer@b3"}));
  EXPECT_EQ(players->sets.size(), 1U);

  // Back to automatic: the preamp glides from 0 dB to the curve's cut, one volume command each 20 ms step.
  controller->setPreampAuto(true);
  for (int step = 0; step < 100; ++step) clock.advance(20ms);
  drained();
  const auto preamps = players->takeCommands("volume@pre");
  EXPECT_EQ(preamps.size(), 27U);  // 10.5 dB × 0.82^27 is within 0.05 dB
  EXPECT_EQ(preamps.back().value, controller->chain()->filters()[1].live[0].second);
  EXPECT_NEAR(controller->preampDb(), -10.5, 0.05);

  // A levelling cut moves the limiter's level in 18 steps, each sent to both of its volumes.
  controller->setHeadroom("t1", 20, -9);
  for (int i = 0; i < 30; ++i) clock.advance(20ms);
  drained();
  EXPECT_EQ(players->takeCommands("volume@limin").size(), 18U);
  EXPECT_EQ(players->sets.size(), 1U);
}

}  // namespace
}  // namespace eq
