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

/// What the loaded libmpv's FFmpeg can do; permissive when libmpv did not load (the stage then asks nothing).
base::Task<eq::EqCapabilities> capabilitiesOnceLoaded(base::Task<> loaded, bool bundled) {
  try {
    co_await loaded;
  } catch (const std::exception&) {
    co_return eq::EqCapabilities::permissive();
  }
  co_return co_await eq::EqCapabilities::probe(bundled);
}

}  // namespace

void beginEqualizerQuestions(const std::shared_ptr<StartContext>& context) {
  if (context->eqOutputsFound) return;
  // The sound server's client is started before libmpv's loading begins: starting a process takes a few
  // milliseconds, many times that while another thread maps libraries. The probe then reads the FFmpeg version
  // that the loading asked of its handle.
  context->eqOutputsFound = eq::EqOutputWatcher::platform();
  beginPlayerLoad(context);
  context->eqCapabilitiesFound =
      capabilitiesOnceLoaded(*context->libmpvLoaded, bundledLibmpv(context->host.bundleFolder).has_value());
}

base::Task<> startEqualizer(std::shared_ptr<StartContext> context) {
  beginEqualizerQuestions(context);
  auto outputs = co_await *context->eqOutputsFound;
  auto capabilities = co_await *context->eqCapabilitiesFound;
  if (!context->bridge) {
    outputs->dispose();  // playback did not start: nothing to filter
    co_return;
  }
  context->eqEngine = base::make<eq::EqEngine>(context->bridge);
  context->bridge->settings().onOutputRebuilt = [weak = std::weak_ptr(context->eqEngine)] {
    if (auto engine = weak.lock()) engine->rebuilt();
  };
  context->eqOutputs = std::move(outputs);
  context->eqCapabilities = std::move(capabilities);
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
