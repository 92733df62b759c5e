#include "playback/exclusive_output.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace playback {
namespace {

TEST(ExclusiveOutput, ThePlayingPlayerIsShownUntilTheLastOneIsReleased) {
  player::ensureInitialized();
  PlayerOutputEngine engine;
  auto preferences = base::Preferences::inMemory();
  auto output =
      base::make<ExclusiveOutput>(engine, [preferences] { return preferences->setBool("output.exclusive", true); });
  player::BridgeSettings settings;
  settings.options = {{"ao", "null"}};
  settings.onOutputReport = engine.sink();
  auto bridge = std::make_shared<player::PlayerBridge>(settings);
  const auto dir = std::filesystem::temp_directory_path() / "exclusive";
  std::filesystem::create_directories(dir);
  support::makeTone(dir / "a.flac", 440, 20);
  auto playing = await(bridge->createPlayer("playing"));
  auto paused = await(bridge->createPlayer("paused"));
  for (const auto& player : {playing, paused}) {
    await(player->play());
    await(player->load({player::Source{(dir / "a.flac").string()}}, std::nullopt, std::nullopt));
  }
  ASSERT_TRUE(base::runUntil([&] { return output->now() && output->now()->output == "null"; }));
  await(paused->pause());
  ASSERT_TRUE(base::runUntil([&] { return output->now() && output->now()->player == "playing"; }));
  await(playing->pause());
  ASSERT_TRUE(base::runUntil([&] { return output->now() && !output->now()->playing; }));
  EXPECT_EQ(output->now()->player, "paused");  // the last one kept: a known player keeps its place

  output->toggle()();
  ASSERT_TRUE(base::runUntil([&] { return preferences->getBool("output.exclusive") == true; }));
  EXPECT_FALSE(output->exclusive());
  EXPECT_FALSE(output->now()->exclusive);

  await(bridge->disposeAllPlayers());
  EXPECT_EQ(output->now(), std::nullopt);
}

}  // namespace
}  // namespace playback
