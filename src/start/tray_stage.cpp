// The tray stage: the status icon made beside the main window, asked when the window closes or is minimised, and
// started with the mini player once the splash has drawn, or at once at a start kept away at login.
#include "base/async.hpp"
#include "base/log.hpp"
#include "mini/mini_player.hpp"
#include "start/start_stages.hpp"
#include "ui/bar/now_playing_art.hpp"

namespace start {

namespace {

/// Starts the tray once the window's first frame is drawn.
base::Task<> startAfterSplash(std::weak_ptr<StartContext> weak, base::Task<> shown) {
  try {
    co_await shown;
  } catch (...) {
    // The window's own stage logged it; the tray starts all the same.
  }
  auto context = weak.lock();
  if (!context) co_return;
  if (context->miniPlayer) context->miniPlayer->start();
  if (context->tray) context->tray->start();
}

/// At a start kept away at login the window is minimised at first; it goes into the tray only once the icon is up,
/// so that music never plays with neither a window nor an icon to reach it by.
base::Task<> startAtLogin(std::weak_ptr<StartContext> weak) {
  auto context = weak.lock();
  if (!context) co_return;
  if (context->miniPlayer) context->miniPlayer->start();
  if (!context->tray) co_return;
  context->tray->start();
  auto synced = context->tray->synced();
  context.reset();
  try {
    co_await synced;
  } catch (...) {
    // A failed show leaves the icon down, and the window minimised.
  }
  context = weak.lock();
  if (!context || !context->tray || !context->windowState) co_return;
  // Kept away for good rather than only hidden: the icon may come up before the window's first frame, which would
  // otherwise map the window minimised after all.
  if (context->tray->up() && context->startAway && !context->windowState->onScreen() &&
      !context->windowState->closing()) {
    context->windowState->startAway(true);
  }
}

}  // namespace

base::Task<> startTray(std::shared_ptr<StartContext> context) {
  if (!context->windowState || !context->player || !context->settings) co_return;
  std::weak_ptr<StartContext> weak = context;
  context->tray = base::make<tray::Tray>(
      [art = std::weak_ptr(context->nowPlayingArt)] {
        auto held = art.lock();
        return held ? held->ready(tray::kPopoverArtLimit) : base::completed();
      },
      [weak]() -> std::shared_ptr<core::CombinedBackend> {
        auto held = weak.lock();
        return held && held->appState ? held->appState->library() : nullptr;
      },
      [weak]() -> kz::LibraryFilter {
        auto held = weak.lock();
        return held && held->libraryFilter ? held->libraryFilter->selection() : std::nullopt;
      },
      context->player, context->settings, tray::TrayWindow::of(context->windowState));
  // The library comes after the tray at most starts; the menu's Play waits for it.
  context->tray->watchLibrary = [state = std::weak_ptr(context->appState)](std::function<void()> changed) {
    auto held = state.lock();
    return held ? held->listen(std::move(changed)) : base::Subscription();
  };
  context->windowState->closeToTrayHook = [tray = std::weak_ptr(context->tray)] {
    auto held = tray.lock();
    return held ? held->closeToTray() : base::completed(false);
  };
  if (context->startAway) {
    base::spawn(startAtLogin(weak));
  } else {
    base::spawn(startAfterSplash(weak, context->windowShown));
  }
}

}  // namespace start
