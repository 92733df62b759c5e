// The window stage: where this start shows, the main window with the root view, and its state.
#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "links/app_links.hpp"
#include "mini/mini_player.hpp"
#include "playback/preview_player.hpp"
#include "start/intro_sound.hpp"
#include "start/launch_screen.hpp"
#include "start/pictures.hpp"
#include "start/program_screens.hpp"
#include "start/root_view.hpp"
#include "start/start_stages.hpp"
#include "start/window_mode.hpp"
#include "ui/bar/now_playing_art.hpp"
#include "ui/fx/backdrops.hpp"
#include "ui/fx/galaxy.hpp"
#include "ui/play/play_screens.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/platform/window.hpp"
#include "view/provide.hpp"
#include "view/shader.hpp"
#include "windows/second_window.hpp"

namespace start {

namespace {

base::Task<> firstFrameOf(view::platform::Window& window) {
  base::Completer<> drawn;
  auto subscription = std::make_shared<base::Subscription>();
  *subscription = window.firstFrame().listen([drawn, subscription] {
    drawn.complete();
    subscription->reset();
  });
  return drawn.task();
}

/// Ends when the library shell has restored what it restores at its first frame, or at once when there is no
/// library to show.
base::Task<> shellSettled(std::shared_ptr<app::AppState> state) {
  auto settled = [state] { return state->shellReady() || state->stage() == app::AppStage::chooseSource; };
  if (settled()) co_return;
  base::Completer<> done;
  auto subscription = std::make_shared<base::Subscription>();
  *subscription = state->listen([done, subscription, settled]() mutable {
    if (!settled()) return;
    done.complete();
    subscription->reset();
  });
  co_await done.task();
}

/// The splash's first step: the backdrops' shaders are made ready before the first screens need them. The artwork's
/// failing ends the step (the splash goes on); the galaxy's is only logged. Where shaders would be drawn in software
/// the step readies nothing: the driver's compiler alone would stay resident (tens of MB) for the whole run, while
/// a backdrop compiled when it is first shown costs only its first frame's wait, off the UI thread.
base::Task<> warmUpBackdrops() {
  if (view::shadersInSoftware()) co_return;
  co_await fx::ArtBackdrop::warmUp();
  try {
    co_await fx::GalaxyBackdrop::warmUp();
  } catch (const std::exception& error) {
    base::log("galaxy warm-up failed: {}", error.what());
  }
}

/// The main window's state once the start has made it.
std::function<std::shared_ptr<windows::WindowState>()> windowOf(const std::shared_ptr<StartContext>& context) {
  return [weak = std::weak_ptr(context)] {
    auto held = weak.lock();
    return held ? held->windowState : nullptr;
  };
}

/// Opened files meant for the mini player show in the main window after all.
void giveUpMini(const std::shared_ptr<StartContext>& context) {
  context->presentInMini = false;
  if (context->window) context->window->keepHidden(context->startAway);
  if (context->windowState) base::spawn(base::ignoringFailure(context->windowState->bringForward()));
}

/// The mini player, which brings the main window forward when it cannot show the files opened in it.
std::shared_ptr<mini::MiniPlayer> makeMiniPlayer(const std::shared_ptr<StartContext>& context) {
  if (!context->player || !context->settings) return nullptr;
  std::weak_ptr<StartContext> weak = context;
  auto window = windowOf(context);
  auto player =
      base::make<mini::MiniPlayer>(context->nowPlayingArt, context->player, context->settings,
                                   mini::MiniMain{.bringForward =
                                                      [window] {
                                                        auto held = window();
                                                        return held ? held->bringForward() : base::completed();
                                                      },
                                                  .quit =
                                                      [window] {
                                                        auto held = window();
                                                        return held ? held->quit() : base::completed();
                                                      },
                                                  .hiddenAtStart =
                                                      [window] {
                                                        auto held = window();
                                                        return held && held->hiddenAtStart();
                                                      }});
  player->onGiveUp = [weak] {
    if (auto held = weak.lock()) giveUpMini(held);
  };
  return player;
}

}  // namespace

base::Task<> startWindow(std::shared_ptr<StartContext> context) {
  const auto& settings = *context->settings;
  const bool filesGiven = !context->files.empty();
  const auto view = settings.openFileView();
  context->presentInMini = filesGiven && (view == state::OpenFileView::miniPlayer ||
                                          (view == state::OpenFileView::last && settings.openFileLastMini()));
  const bool atLogin = links::launchedAtLogin(context->arguments);
  context->startAway = atLogin && settings.startMinimised() && !filesGiven;

  try {
    co_await context->mediaControlsStep;
  } catch (const std::exception& error) {
    base::log("media controls unavailable: {}", error.what());
  }
}

view::View windowRoot(view::View app) {
  return view::Overlay{
      .child = view::Navigator{
          .initial = {.builder = [app](view::Context&) { return app; }, .duration = base::Duration(0)}, .root = true}};
}

view::View provideServices(const std::shared_ptr<StartContext>& context, view::View root) {
  root = view::ProvideService<commands::CommandRunner>{.service = context->commands, .child = std::move(root)};
  root = view::ProvideService<remote::RemoteControl>{.service = context->remote, .child = std::move(root)};
  root = view::ProvideService<app::Telemetry>{.service = context->telemetry, .child = std::move(root)};
  root = view::ProvideService<links::LinkInbox>{.service = context->links, .child = std::move(root)};
  root = view::ProvideService<playback::PlayerService>{.service = context->player, .child = std::move(root)};
  root = view::ProvideService<books::Bookshelf>{.service = context->bookshelf, .child = std::move(root)};
  root = view::ProvideService<state::AppSettings>{.service = context->settings, .child = std::move(root)};
  root = view::ProvideService<app::AppState>{.service = context->appState, .child = std::move(root)};
  root = view::ProvideService<state::Notices>{.service = context->notices, .child = std::move(root)};
  root = view::ProvideService<cast::CastController>{.service = context->casting, .child = std::move(root)};
  root = view::ProvideService<entries::ThunarWatch>{.service = context->thunar, .child = std::move(root)};
  root = view::ProvideService<updates::Updater>{.service = context->updater, .child = std::move(root)};
  root = view::ProvideService<ui::shell::Screens>{.service = programScreens(context->host.presetview),
                                                  .child = std::move(root)};
  root = view::ProvideService<shell::PlayScreens>{.service = ui::play::playScreens(), .child = std::move(root)};
  root = view::ProvideService<fx::PlayRunner>{.service = ui::play::playRunner(), .child = std::move(root)};
  auto pictures = programPictures();
  // The covers of the current and the next track stay decoded for the run, for surfaces that appear suddenly.
  std::weak_ptr<app::AppState> appState = context->appState;
  auto art = base::make<ui::bar::NowPlayingArt>(
      [appState]() -> std::shared_ptr<core::CombinedBackend> {
        auto state = appState.lock();
        return state ? state->library() : nullptr;
      },
      context->player, pictures);
  art->start();
  context->nowPlayingArt = art;
  context->miniPlayer = makeMiniPlayer(context);
  root = view::ProvideService<mini::MiniPlayer>{.service = context->miniPlayer, .child = std::move(root)};
  root = view::ProvideService<ui::bar::NowPlayingArt>{.service = std::move(art), .child = std::move(root)};
  root = view::ProvideService<view::PictureCache>{.service = std::move(pictures), .child = std::move(root)};
  root = view::ProvideService<playback::PlaybackFailures>{.service = context->failures, .child = std::move(root)};
  root = view::ProvideService<playback::QueuePersistence>{.service = context->queue, .child = std::move(root)};
  root = view::ProvideService<state::PlaylistsStore>{.service = context->playlists, .child = std::move(root)};
  root = view::ProvideService<state::LibraryFilter>{.service = context->libraryFilter, .child = std::move(root)};
  root = view::ProvideService<state::RatingsStore>{.service = context->ratings, .child = std::move(root)};
  root = view::ProvideService<state::SavedRadios>{.service = context->savedRadios, .child = std::move(root)};
  root = view::ProvideService<state::SmartPlaylists>{.service = context->smartPlaylists, .child = std::move(root)};
  root = view::ProvideService<state::TurnedOff>{.service = context->turnedOff, .child = std::move(root)};
  root = view::ProvideService<state::ArtistSplits>{.service = context->artistSplits, .child = std::move(root)};
  root =
      view::ProvideService<state::ArtistBackgrounds>{.service = context->artistBackgrounds, .child = std::move(root)};
  root = view::ProvideService<playback::PlayHistory>{.service = context->history, .child = std::move(root)};
  root =
      view::ProvideService<scrobble::ListenBrainzScrobbler>{.service = context->listenBrainz, .child = std::move(root)};
  root = view::ProvideService<scrobble::LastFmScrobbler>{.service = context->lastFm, .child = std::move(root)};
  root = view::ProvideService<artwork::ArtworkFinder>{.service = context->artworkFinder, .child = std::move(root)};
  root = view::ProvideService<suggestions::SuggestionFinder>{.service = context->suggestionFinder,
                                                             .child = std::move(root)};
  root = view::ProvideService<suggestions::ApplePreviews>{.service = context->applePreviews, .child = std::move(root)};
  root = view::ProvideService<playback::ExclusiveOutput>{.service = context->exclusiveOutput, .child = std::move(root)};
  root = view::ProvideService<eq::EqController>{.service = context->equalizer, .child = std::move(root)};
  root = view::ProvideService<core::TagStore>{.service = context->stores.keptTags, .child = std::move(root)};
  if (context->combined) {
    // The pass belongs to the combined library and lives as long as it does.
    auto pass = std::shared_ptr<core::ArtistsPass>(context->combined, &context->combined->artistsPass());
    root = view::ProvideService<core::ArtistsPass>{.service = std::move(pass), .child = std::move(root)};
    // The kit's library colours, composer checks and ratings read the combined library.
    root = view::ProvideService<kz::MusicBackend>{.service = context->combined, .child = std::move(root)};
  }
  return root;
}

base::Task<> startRootView(std::shared_ptr<StartContext> context) {
  // A quit during the warm-up waits for the compile on the shader's thread: the view layer stops its shader threads
  // when the window goes.
  auto interfaceReady = [] { return warmUpBackdrops(); };
  // The user's folders and servers are opened and composed (at most 10 s for the servers).
  auto sourcesFound = [state = context->appState] { return state ? state->init() : base::yieldToLoop(); };
  // The library shell restores the saved queue after its first frame and then says it is ready.
  auto queueRestored = [state = context->appState] { return state ? shellSettled(state) : base::yieldToLoop(); };
  const auto bundle = context->host.bundleFolder;
  std::weak_ptr<player::PlayerBridge> bridge = context->bridge;
  LaunchScreen launch{.filesGiven = !context->files.empty(),
                      .settings = context->settings,
                      .links = context->links,
                      .bundleFolder = bundle,
                      .steps = startSplashSteps(interfaceReady, sourcesFound, queueRestored),
                      .makeSound = [bridge, bundle]() -> std::shared_ptr<IntroSound> {
                        auto b = bridge.lock();
                        if (!b) return nullptr;
                        return playerIntroSound(b, bundle + "/data/assets/intro/tolvaren-reveal.m4a");
                      },
                      .onLoad =
                          [state = std::weak_ptr(context->appState)] {
                            // Without a splash (files were given) nothing else starts the sources.
                            if (auto held = state.lock()) base::spawn(held->init());
                          },
                      .drawsFrames =
                          [weak = std::weak_ptr(context)] {
                            auto held = weak.lock();
                            // A window kept away from the start on never draws.
                            if (!held || held->presentInMini || held->startAway) return false;
                            return !held->windowState || held->windowState->drawsFrames();
                          },
                      .onLifecycle =
                          [weak = std::weak_ptr(context)](std::function<void()> changed) {
                            auto held = weak.lock();
                            if (!held || !held->windowState) return base::Subscription();
                            return held->windowState->lifecycle().listen(std::move(changed));
                          },
                      .router = RootView{.windowState = windowOf(context)},
                      .windowState = windowOf(context)};
  // Second windows show their views under the same services as the main window's.
  view::View root = provideServices(
      context, windows::SecondWindowsHost{.child = windowRoot(KestruneApp{.launch = std::move(launch)})});
  if (context->player && context->bridge) {
    // The clip player makes its own player only when the first clip plays.
    auto preview = base::make<playback::PreviewPlayer>(context->player, context->bridge);
    preview->start();
    root = view::ProvideService<playback::PreviewPlayer>{.service = std::move(preview), .child = std::move(root)};
  }
  context->window = std::make_unique<view::platform::Window>(
      std::move(root), view::platform::WindowOptions{.title = "Kestrune", .container = context->host.view});
  context->window->keepHidden(context->presentInMini || context->startAway);
  auto drawn = firstFrameOf(*context->window);
  void* native = context->window->native();
  if (!context->host.view) context->window->show();
  context->windowState = windows::WindowState::initialize(context->preferences, context->settings->windowCollapsed(),
                                                          !context->presentInMini, native);
  // A start kept away is minimised before its window first shows, so that the window never comes on screen, not
  // even for the moment in which a second start would find it there and open a copy of its own.
  if (context->startAway) context->windowState->startAway(false);
  context->windowShown = context->windowState->shown(std::move(drawn));
  windows::SecondWindows::setReporter(
      [telemetry = std::weak_ptr(context->telemetry)](const std::string& area, const std::string& error) {
        if (auto held = telemetry.lock()) held->reportOnce("second-windows-" + area, error);
      });
  const bool secondWindows = co_await windows::SecondWindows::enable();
  if (context->presentInMini && !secondWindows) {
    // No mini player to play the opened files in: they show in the main window.
    giveUpMini(context);
  } else if (context->presentInMini && context->miniPlayer) {
    context->miniPlayer->presentForFiles();
  }
}

base::Task<> showWindow(std::shared_ptr<StartContext> context) {
  co_await context->windowShown;
  // From the first frame on, the window's mode follows the stage.
  if (context->appState) {
    auto sync = std::make_shared<WindowModeSync>([window = std::weak_ptr(context->windowState)](bool collapsed) {
      if (auto held = window.lock()) base::spawn(held->setMode(collapsed));
    });
    for (auto& listening : followStage(sync, context->appState, context->settings))
      context->subscriptions.push_back(std::move(listening));
  }
}

}  // namespace start
