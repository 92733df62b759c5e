/*
 * Checks which player's output is shown when several report, and that a released player's report
 * disappears. Reports enter through the engine's sink, by hand in the first test and from a real
 * bridge in the second, and are read back with now().
 */
#include "playback/exclusive_output.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace playback {
namespace {

player::OutputReport report(std::string player, std::string output, bool playing) {
  return player::OutputReport{.player = std::move(player), .output = std::move(output), .playing = playing};
}

TEST(ExclusiveOutput, ThePlayingPlayerIsShownElseTheLastKeptAndTheSwitchStaysOff) {
  PlayerOutputEngine engine;
  bool stored = false;
  auto output = base::make<ExclusiveOutput>(engine, [&stored]() -> base::Task<> {
    // Set at the call, before any await. The inner coroutine captures nothing, because its lambda
    // is a temporary that may be gone when the task runs.
    stored = true;
    return [](bool) -> base::Task<> { co_return; }(true);
  });
  auto sink = engine.sink();
  EXPECT_EQ(output->now(), std::nullopt);
  sink(report("main", "pulse", true));
  sink(report("preview", "pulse", false));
  EXPECT_EQ(output->now()->player, "main");
  sink(report("main", "pulse", false));  // a known player keeps its place
  // Nobody plays now, so the last in order of first report is shown: preview, although main
  // reported more recently.
  EXPECT_EQ(output->now()->player, "preview");
  sink(report("preview", "", false));  // released
  EXPECT_EQ(output->now()->player, "main");

  output->toggle()();
  EXPECT_TRUE(stored);
  EXPECT_FALSE(output->exclusive());
}

TEST(ExclusiveOutput, AReleasedPlayerOfTheBridgeLeavesNoReport) {
  player::ensureInitialized();
  PlayerOutputEngine engine;
  auto output = base::make<ExclusiveOutput>(engine, nullptr);
  player::BridgeSettings settings;
  // The null output needs no sound device, and its name is what the report carries.
  settings.options = {{"ao", "null"}};
  settings.onOutputReport = engine.sink();
  auto bridge = std::make_shared<player::PlayerBridge>(settings);
  const auto dir = std::filesystem::temp_directory_path() / "exclusive";
  std::filesystem::create_directories(dir);
  support::makeTone(dir / "a.flac", 440, 20);
  auto player = await(bridge->createPlayer("main"));
  await(player->play());
  await(player->load({player::Source{(dir / "a.flac").string()}}, std::nullopt, std::nullopt));
  ASSERT_TRUE(base::runUntil([&] { return output->now() && output->now()->output == "null"; }));
  EXPECT_EQ(output->now()->player, "main");
  // The closing report has to arrive before this finishes, since the next line checks without
  // waiting.
  await(bridge->disposeAllPlayers());
  EXPECT_EQ(output->now(), std::nullopt);
}

}  // namespace
}  // namespace playback
