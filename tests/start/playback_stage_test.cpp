// The playback stage makes the player service at once, over a player whose libmpv side comes later.
#include <string>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "playback/player_service.hpp"
#include "player/audio_player.hpp"
#include "player/library.hpp"
#include "start/start_stages.hpp"
#include "support/session_bus.hpp"

namespace start {
namespace {

using namespace std::chrono_literals;

static auto* const bus =
    ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus(support::BusServices::none));

TEST(PlaybackStage, EndsBeforeLibmpvHasLoadedAndThePlayerTakesTheSavedVolumeWhenItComes) {
  player::ensureInitialized();
  auto context = std::make_shared<StartContext>(Embedded{}, std::vector<std::string>{});
  context->settings = base::make<state::AppSettings>();
  base::runSync(context->settings->load());
  context->preferences = context->settings->preferences();
  playback::SavedVolume(context->preferences).save(0.4, 0.4);
  // The loading the start began: still under way while the stage runs.
  base::Completer<> loaded;
  context->libmpvLoaded = loaded.task();

  base::runSync(startPlayback(context), 10s);
  ASSERT_TRUE(context->player);
  auto& local = context->player->player().local();
  EXPECT_FALSE(local.created().ready());
  // The media controls are on the bus before there is a player.
  EXPECT_TRUE(context->mediaControlsStep.ready() && !context->mediaControlsStep.failed());
  EXPECT_FALSE(context->player->playing());
  EXPECT_TRUE(context->player->loaded().empty());

  loaded.complete();
  base::runSync(local.created(), 20s);
  // The saved volume is one of the requests that waited for the player: it lands once the player has taken them.
  std::string volume;
  base::runUntil(
      [&] {
        volume = base::runSync(local.property("volume"), 10s);
        return volume == "40.000000";
      },
      20s);
  EXPECT_EQ(volume, "40.000000");
  base::runSync(context->bridge->disposeAllPlayers(), 20s);
}

}  // namespace
}  // namespace start
