// The playback stage: the player bridge with the program's options, the player service and its helpers, the
// loudness scan and the media controls.
#include "base/log.hpp"
#include "base/product.hpp"
#include "base/worker.hpp"
#include "playback/loudness_scan.hpp"
#include "playback/loudness_store.hpp"
#include "playback/saved_volume.hpp"
#include "player/library.hpp"
#include "player/program_properties.hpp"
#include "start/bundled_libmpv.hpp"
#include "start/start_stages.hpp"

namespace start {

namespace {

constexpr base::Duration kFadeTime{180};

base::Task<> startLoudness(std::shared_ptr<StartContext> context) {
  auto store = base::make<playback::LoudnessStore>(playback::LoudnessStore::defaultFile());
  store->load();
  context->player->setLoudnessStore(store);
  base::make<playback::LoudnessScan>(context->player, store)->attach();
  co_return;
}

/// How long the start waits at most for the media controls' name before it loads libmpv.
constexpr auto kNameWait = std::chrono::seconds(1);

base::Task<> storeExclusiveOn(std::weak_ptr<state::AppSettings> weak) {
  if (auto settings = weak.lock()) co_await settings->setExclusiveOutput(true);
}

}  // namespace

void beginPlayerLoad(const std::shared_ptr<StartContext>& context) {
  if (context->libmpvLoaded) return;
  // Opening libmpv and the libraries under it, and starting its first handle, takes tens of milliseconds of
  // relocation and disk reads; on a worker it runs beside the toolkit's and the settings' start instead of before
  // the first frame.
  context->libmpvLoaded =
      base::runInWorker([library = bundledLibmpv(context->host.bundleFolder)] { player::ensureInitialized(library); });
}

base::Task<> startPlayback(std::shared_ptr<StartContext> context) {
  beginPlayerLoad(context);
  // The media controls go on the bus first, while libmpv is still loading (the longer the colder the disk): the
  // desktop should find the player from the window's first moment. Their name takes a few milliseconds to come
  // back; a slow bus holds the start no longer than a second.
  context->mediaControls = base::make<playback::SystemMediaControls>();
  // The window is made by a later stage, so the raise looks it up only when it is asked for.
  context->mediaControlsStep =
      context->mediaControls->attach([weak = std::weak_ptr(context)] { return raiseWindow(weak); });
  try {
    co_await base::withTimeout(context->mediaControlsStep, kNameWait);
  } catch (const base::TimeoutError&) {
    base::log("start: the media controls' name is slow to come; going on without waiting");
  }

  player::BridgeSettings options;
  options.title = std::string(base::kProductName);
  options.pitch = false;
  options.prefetchPlaylist = true;
  options.mpvProperties = player::programProperties();
  // The player service and everything over it are made now, over a player whose libmpv side comes once libmpv
  // has loaded and its handle is made on a worker: what they ask of it meanwhile (the saved queue, the volume, a
  // file given at start) waits for it, and the window does not.
  context->bridge = base::make<player::PlayerBridge>(options, *context->libmpvLoaded);
  auto local = context->bridge->makePlayer("main");

  auto player = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
  player->start();
  player->fadeTime = kFadeTime;
  context->playLog = base::make<playback::PlayLog>(context->preferences);
  player->setPlayLog(context->playLog);
  player->keepVolumeIn(playback::SavedVolume(context->preferences));
  std::weak_ptr<state::AppSettings> settings = context->settings;
  player->hooks.qualityOf = [settings](const kz::MusicBackend& source) -> std::optional<kz::StreamQuality> {
    auto s = settings.lock();
    return s ? std::optional(s->qualityFor(source)) : std::nullopt;
  };
  player->hooks.codecOf = [settings]() -> std::optional<kz::StreamCodec> {
    auto s = settings.lock();
    return s ? std::optional(s->transcodeCodec()) : std::nullopt;
  };
  player->hooks.clearsOnPlay = [settings] {
    auto s = settings.lock();
    return s && s->clearQueueOnPlay();
  };
  player->setLoudness(context->settings->loudness());
  context->player = player;
  // The service ignores equal values, so every change of any setting may hand them on.
  context->subscriptions.push_back(
      context->settings->listen([context] { context->player->setLoudness(context->settings->loudness()); }));

  base::spawn(startLoudness(context));
  context->mediaControls->follow(player);

  context->reporter = base::make<playback::PlaybackReporter>(player);
  context->reporter->attach();

  context->history = base::make<playback::PlayHistory>(context->preferences);
  context->history->follow(player);
  context->failures = base::make<playback::PlaybackFailures>(player);
  context->failures->attach();

  context->outputEngine = std::make_shared<playback::PlayerOutputEngine>();
  context->bridge->settings().onOutputReport = context->outputEngine->sink();
  context->exclusiveOutput =
      base::make<playback::ExclusiveOutput>(*context->outputEngine, [settings] { return storeExclusiveOn(settings); });

  context->queue = base::make<playback::QueuePersistence>(player, context->preferences);
  context->queue->attach();
}

}  // namespace start
