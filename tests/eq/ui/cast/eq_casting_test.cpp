// The equalizer's surroundings while the music plays on a real speaker: gmediarender in a network of its own,
// found and cast to through the cast controller as the program does. The levelling card never comes up over the
// volume control, and the signal path says the equalizer is not used there; back on the computer both return.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "cast/cast_controller.hpp"
#include "cast/peer_network.hpp"
#include "cast/upnp_discovery.hpp"
#include "eq/ui/eq_levelling_card.hpp"
#include "eq/ui/eq_signal_path.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "state/app_settings.hpp"
#include "support/fake_source.hpp"
#include "support/media_files.hpp"
#include "support/pulse_server.hpp"
#include "support/temp_folder.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

using namespace std::chrono_literals;
using cast::testing::PeerNetwork;
using cast::testing::Program;
using cast::testing::startGmediarender;
using view::By;

// Plays a generated tone through the real player service and builds the same views three times:
// before casting, while casting and after coming back. The network, the sound server and the
// renderer are started once for the suite, while the player, the service and the cast controller
// are new for each test. Tasks are run to their end with a time limit, and the resulting state is
// then polled, before any view is built on it.
constexpr const char* kRendererSink = "kestrune_renderer";
constexpr const char* kRendererName = "Living Room";
constexpr int kRendererPort = 49494;

// The co_return is never reached, but it makes this a coroutine, so the throw happens inside the
// task and not in a plain function call.
base::Task<std::shared_ptr<net::DBusConnection>> noSystemBus() {
  throw std::runtime_error("no system bus here");
  co_return nullptr;
}

base::Task<std::vector<std::shared_ptr<cast::CastTarget>>> findRenderers() {
  std::vector<std::shared_ptr<cast::CastTarget>> out;
  // Moved over one by one, because a vector of one pointer type does not convert to a vector of
  // another.
  for (auto& target : co_await cast::findUpnp(2s)) out.push_back(std::move(target));
  co_return out;
}

class EqCastingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network_ = new PeerNetwork();
    pulse_ = new support::PulseServer();
    pulse_->addSink(kRendererSink);
    // The sink must exist by now and bear the same name, since the renderer is told to play into
    // it.
    renderer_ = startGmediarender(*network_, kRendererSink, kRendererName, "5e1f0c2a-0000-4000-8000-000000000002",
                                  kRendererPort);
  }
  static void TearDownTestSuite() {
    // Goes first, as it runs on the network and plays into the sound server deleted after it.
    delete renderer_;
    delete pulse_;
    delete network_;
  }

  void SetUp() override {
    player::ensureInitialized();
    const auto tone = folder.path() / "tone.flac";
    support::makeTone(tone, 440, 30);
    track = kz::Track({.id = "f~tone",
                       .title = "Tone",
                       .duration = 30s,
                       .mediaKey = tone.string(),
                       .file = tone.string(),
                       .codec = std::string("flac"),
                       .sampleRate = 44100,
                       .bitDepth = 16});
    source->setTracks({*track});
    player::BridgeSettings settings;
    // The null output needs no sound device, yet the position has to advance on it: the test waits
    // for it to pass 300 ms.
    settings.options = {{"ao", "null"}};
    bridge = std::make_shared<player::PlayerBridge>(settings);
    auto local = base::runSync(bridge->createPlayer("main"), 20s);
    service = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
    service->start();
    cast::CastController::Families families;
    // The only finder set here, so the search goes through findRenderers.
    families.finders[2] = findRenderers;
    casting = base::make<cast::CastController>(service, base::Preferences::inMemory(),
                                               cast::CastNotices{.say = [](std::string) {},
                                                                 .working = [](std::optional<std::string>) {},
                                                                 .castingTo = [](std::optional<std::string>) {}},
                                               std::move(families), cast::CastHostOpener{},
                                               base::make<cast::KeepAwake>(noSystemBus));
  }
  void TearDown() override {
    // Null if SetUp stopped before making it.
    if (casting) {
      // A check that fails halfway ends the test with the speaker still playing, so playback is
      // brought back before the controller and the players under it go.
      if (service->casting()) base::runSync(casting->backToComputer(), 30s);
      casting->dispose();
    }
    service.reset();
    base::runSync(bridge->disposeAllPlayers(), 20s);
  }

  /// The volume control with the levelling hover, and the signal path of the playing track above it.
  view::View surroundings() {
    view::View hover = LevellingHover{
        .service = service, .control = [](view::Context&, bool) -> view::View {
          return view::Semantics{.label = "Volume", .child = view::Box{.width = 120, .height = 30, .fill = 0xFF333333}};
        }};
    // The overlay lies inside all three providers, so whatever it shows can find these services
    // above it.
    return view::ProvideService<state::AppSettings>{
        .service = settings,
        .child = view::ProvideService<cast::CastController>{
            .service = casting,
            .child = view::ProvideService<playback::PlayerService>{
                .service = service,
                .child = view::Overlay{
                    .child = view::Stack{
                        .children = {view::Positioned{.left = 20, .top = 20, .child = SignalPath{.track = *track}},
                                     view::Positioned{.right = 40, .bottom = 40, .child = hover}},
                        .fit = view::StackFit::expand}}}}};
  }

  /// Whether a rest on the volume control brings the levelling card up.
  static bool cardComesUp(view::Tester& t) {
    t.hover(By::label("Volume"));
    t.advance(600ms);
    // Read before the pointer leaves; the second rest then gives the card time to close.
    const bool up = t.exists(By::label("Volume leveling"));
    // In the 800 by 600 window the volume box spans x 640 to 760 and y 530 to 560, and the signal
    // path starts at x 20, so this corner is off both.
    t.moveTo({5, 595});
    t.advance(600ms);
    return up;
  }

  static PeerNetwork* network_;
  static support::PulseServer* pulse_;
  static Program* renderer_;

  // Declared first and so destroyed last: the tone file outlives the players that read it.
  support::TempFolder folder;
  std::optional<kz::Track> track;
  std::shared_ptr<support::FakeSource> source = base::make<support::FakeSource>();
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<playback::PlayerService> service;
  std::shared_ptr<cast::CastController> casting;
  std::shared_ptr<state::AppSettings> settings = base::make<state::AppSettings>();
};

// Static members that are not inline need a definition outside the class; SetUpTestSuite fills
// them before the first test.
PeerNetwork* EqCastingTest::network_ = nullptr;
support::PulseServer* EqCastingTest::pulse_ = nullptr;
Program* EqCastingTest::renderer_ = nullptr;

TEST_F(EqCastingTest, OnASpeakerTheLevellingCardStaysAwayAndTheEqualizerIsNotUsed) {
  base::runSync(service->playContext(source, {*track}, "Tones", {}, {}), 20s);
  ASSERT_TRUE(base::runUntil([&] { return service->playing() && service->positionNow() > 300ms; }, 20s));
  {
    // Here first: the card comes up, and the path ends at this computer.
    view::Tester t(surroundings(), {.size = {800, 600}});
    // Shows that the hover does bring the card up in this setup; without it, finding no card
    // during the cast would prove nothing.
    EXPECT_TRUE(cardComesUp(t));
    EXPECT_FALSE(t.exists(By::text("Not used on a speaker.")));
  }

  base::runSync(casting->search(), 30s);
  std::shared_ptr<cast::CastTarget> speaker;
  for (const auto& found : casting->speakers())
    if (found->name() == kRendererName) speaker = found;
  ASSERT_TRUE(speaker) << "the renderer was not found";
  base::runSync(casting->castTo(speaker), 60s);
  // Waits for both the service and the controller, since the views are given both and could
  // otherwise be built between the two changes.
  ASSERT_TRUE(base::runUntil([&] { return service->casting() && casting->castingTo() != nullptr; }, 30s));
  {
    // A new tester each time, so this checks what the views build while casting, not how views
    // already on screen follow the change.
    view::Tester t(surroundings(), {.size = {800, 600}});
    EXPECT_FALSE(cardComesUp(t));
    EXPECT_TRUE(t.exists(By::text("Not used on a speaker.")));
    // The name is matched as part of a longer text; on failure every text on screen is printed.
    EXPECT_TRUE(t.exists(By::textContaining(kRendererName))) << ::testing::PrintToString(t.texts());
  }

  base::runSync(casting->backToComputer(), 30s);
  ASSERT_TRUE(base::runUntil([&] { return !service->casting(); }, 30s));
  // Lives to the end of the test body, so its views are gone before TearDown disposes of the
  // controller and the players.
  view::Tester t(surroundings(), {.size = {800, 600}});
  EXPECT_TRUE(cardComesUp(t));
  EXPECT_FALSE(t.exists(By::text("Not used on a speaker.")));
}

}  // namespace
}  // namespace eq::ui
