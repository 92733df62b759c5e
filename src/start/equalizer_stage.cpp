// The equalizer stage: the chain engine on the player bridge, told of every filter graph a player builds again,
// the watcher of the output in use, what the player's FFmpeg can do, and the controller made from them.
#include <optional>

#include "base/log.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_engine.hpp"
#include "eq/eq_output_watcher.hpp"
#include "eq/eq_track_scan.hpp"
#include "playback/player_service.hpp"
#include "start/bundled_libmpv.hpp"
#include "start/start_stages.hpp"

namespace start {

namespace {

/// Tells the equalizer, at every change of the player service, the track that plays (after levelling), its headroom
/// and its level, so that the automatic preamp follows it.
base::Subscription followPlayingTrack(const std::shared_ptr<playback::PlayerService>& player,
                                      const std::shared_ptr<eq::EqController>& controller) {
  auto follow = [player = std::weak_ptr(player), controller = std::weak_ptr(controller)] {
    auto service = player.lock();
    auto eq = controller.lock();
    if (!service || !eq) return;
    auto entry = service->currentEntry();
    if (!entry) {
      eq->setHeadroom(std::nullopt, 0, 0);
      return;
    }
    const auto track = service->levelTrack(entry->track);
    const auto& loudness = service->loudness();
    eq->setHeadroom(track->id, loudness.headroomDbFor(track), loudness.levelDbFor(track).value_or(0));
  };
  follow();
  return player->listen(follow);
}

}  // namespace

base::Task<> startEqualizer(std::shared_ptr<StartContext> context) {
  if (!context->bridge) co_return;  // playback did not start: nothing to filter
  context->eqEngine = base::make<eq::EqEngine>(context->bridge);
  context->bridge->settings().onOutputRebuilt = [weak = std::weak_ptr(context->eqEngine)] {
    if (auto engine = weak.lock()) engine->rebuilt();
  };
  context->eqOutputs = co_await eq::EqOutputWatcher::platform();
  context->eqCapabilities = co_await eq::EqCapabilities::probe(bundledLibmpv(context->host.bundleFolder).has_value());
  base::log("start: the equalizer plays to \"{}\"; FFmpeg {}", context->eqOutputs->current().name,
            context->eqCapabilities.ffmpeg.value_or("(not asked)"));
  // The controller owns the watcher from here on, and disposes of it when it is closed. The screens find it among
  // the services; what follows the playing track (its headroom, the track scans) joins it here.
  context->equalizer = base::make<eq::EqController>(context->preferences, context->eqCapabilities, context->eqEngine,
                                                    context->eqOutputs);
  if (context->player) {
    context->equalizerFollows = followPlayingTrack(context->player, context->equalizer);
    // The automatic preamp learns each track's peaks through the equalizer from scans of its decoded sound.
    context->eqScans = base::make<eq::EqTrackScan>(context->player, context->equalizer, playback::TrackPcm::start);
    context->eqScans->attach();
  }
}

}  // namespace start
