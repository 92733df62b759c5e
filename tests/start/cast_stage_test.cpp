// The casting stage: the controller made over the player service, the speakers of each family kept by the last run
// listed before any search, and the controller shared with the screens.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "cast/sonos_speaker.hpp"
#include "cast/upnp_renderer.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "start/start_stages.hpp"
#include "view/box.hpp"
#include "view/layout.hpp"
#include "view/testing/tester.hpp"

namespace start {
namespace {

using namespace std::chrono_literals;

TEST(CastStage, TheKeptSpeakersAreListedAtOnceAndTheControllerIsShared) {
  player::ensureInitialized();
  player::BridgeSettings options;
  // The null audio output plays to no device, so the test runs on a machine without sound.
  options.options = {{"ao", "null"}};
  auto bridge = base::make<player::PlayerBridge>(options);
  auto context = std::make_shared<StartContext>(Embedded{}, std::vector<std::string>{});
  context->preferences = base::Preferences::inMemory();
  context->settings = base::make<state::AppSettings>();
  context->notices = base::make<state::Notices>();
  // Creating the player finishes on the loop, so it is waited for here, for at most 20 seconds.
  context->player = base::make<playback::PlayerService>(
      base::make<cast::CastablePlayer>(base::runSync(bridge->createPlayer("main"), 20s)));
  context->player->start();
  const cast::UpnpTarget kept(cast::UpnpDescription{.id = "uuid:den",
                                                    .name = "Den",
                                                    .transport = "http://10.0.0.5:49152/av",
                                                    .transportType = "urn:schemas-upnp-org:service:AVTransport:1"},
                              "http://10.0.0.5:49152/d.xml", cast::CastAbility{.flac = "audio/flac"});
  const cast::SonosGroup group("RINCON_K", "Kitchen + 1", "10.0.0.7", {"Kitchen", "Den"}, cast::SpeakerKind::soundbar);
  // The position tells the family: Sonos groups come first, UPnP renderers third, and the empty
  // array holds the second family's place.
  const auto list =
      base::Json::array({base::Json::array({group.toJson()}), base::Json::array(), base::Json::array({kept.toJson()})});
  // Has to be stored before `startCasting`, which reads the kept speakers as it runs.
  base::runSync(context->preferences->setText("cast.speakers", base::json::dump(list)));

  base::runSync(startCasting(context));
  ASSERT_TRUE(context->casting);
  // An assert, because the lines below index into the list.
  ASSERT_EQ(context->casting->speakers().size(), 2u);
  // The list does not keep the stored order: Den comes from the last array yet stands first.
  EXPECT_EQ(context->casting->speakers()[0]->name(), "Den");
  // The UPnP target was given no host of its own, only URLs, so the host is taken from those.
  EXPECT_EQ(context->casting->speakers()[0]->host(), "10.0.0.5");
  EXPECT_EQ(context->casting->speakers()[1]->name(), "Kitchen + 1");
  EXPECT_EQ(context->casting->speakers()[1]->brand(), "sonos");
  EXPECT_EQ(context->casting->speakers()[1]->kind(), cast::SpeakerKind::soundbar);

  std::shared_ptr<cast::CastController> seen;
  // The builder runs when the tester lays out the screen, and looks the controller up by its type
  // as a real screen would.
  const auto screen = view::LayoutBuilder{.builder = [&](view::Context& c, const view::Constraints&) {
    seen = c.service<cast::CastController>();
    return view::View(view::Box{});
  }};
  {
    // The inner scope ends the tester, and the screen with it, before the controller is disposed.
    view::Tester t(provideServices(context, screen));
    EXPECT_EQ(seen, context->casting);
  }
  // Disposed explicitly, since `seen` still holds a reference and resetting the context's pointer
  // would not end the controller. The controller and the player service are let go before the
  // bridge disposes the players beneath them.
  context->casting->dispose();
  context->casting.reset();
  context->player.reset();
  base::runSync(bridge->disposeAllPlayers());
}

}  // namespace
}  // namespace start
