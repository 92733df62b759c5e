/*
 * Brings three speakers up and down in a peer network that lasts as long as the `Renderers`
 * object. `start` builds the speakers anew each time and `stop` destroys them, so the two can
 * alternate for a whole run.
 */
#include "desktop/fuzz/renderers.hpp"

#include <fmt/format.h>

#include "cast/peer_network.hpp"
#include "support/google_cast_stand_in.hpp"
#include "support/pulse_server.hpp"
#include "support/sonos_stand_in.hpp"

namespace fuzz {

namespace {

constexpr const char* kSink = "fuzz_renderer";
constexpr int kRendererPort = 49494;

/// One room of one player, at the peer address the Sonos stand-in answers on.
std::string household(const std::string& host) {
  return "<ZoneGroupState><ZoneGroups>"
         R"(<ZoneGroup Coordinator="RINCON_F" ID="RINCON_F:1">)" +
         fmt::format(R"(<ZoneGroupMember UUID="RINCON_F" Location="http://{}:1400/xml/device_description.xml" )"
                     R"(ZoneName="Living Room" Invisible="0"/>)",
                     host) +
         "</ZoneGroup></ZoneGroups><VanishedDevices/></ZoneGroupState>";
}

}  // namespace

struct Renderers::Parts {
  cast::testing::PeerNetwork network;
  std::unique_ptr<cast::testing::Program> renderer;
  std::unique_ptr<support::SonosStandIn> sonos;
  std::unique_ptr<support::GoogleCastStandIn> cast;
};

// The sink is added once here, because `start` may run many times and names the same sink each
// time.
Renderers::Renderers(const support::PulseServer& pulse) : parts_(std::make_unique<Parts>()) { pulse.addSink(kSink); }

Renderers::~Renderers() { stop(); }

bool Renderers::start() {
  if (running_) return true;
  auto& network = parts_->network;
  parts_->renderer.reset(cast::testing::startGmediarender(network, kSink, "Fuzz Shelf",
                                                          "5e1f0c2a-0000-4000-8000-00000000f022", kRendererPort));
  // One address serves both the player and the Location in its topology, so that the two agree.
  const auto sonosAt = cast::testing::PeerNetwork::peer(3);
  support::SonosStandIn::Options options{.players = {{sonosAt, "Sonos One"}}, .topology = household(sonosAt)};
  network.within([&] { parts_->sonos = std::make_unique<support::SonosStandIn>(std::move(options)); });
  parts_->cast = std::make_unique<support::GoogleCastStandIn>(support::GoogleCastStandIn::Options{
      .address = cast::testing::PeerNetwork::peer(4), .name = "Fuzz Speaker", .enter = [&network] {
        network.enter();
      }});
  running_ = true;
  return parts_->cast->listening();
}

// Resetting an empty pointer does nothing, so the destructor may call this after an earlier stop.
// The network stays for the next `start`.
void Renderers::stop() {
  parts_->renderer.reset();
  parts_->sonos.reset();
  parts_->cast.reset();
  running_ = false;
}

}  // namespace fuzz
