// The quit hook: what must survive the run is saved, the player is stopped, and libmpv has let go of the players
// disposed, within the window state's cap.
#include <optional>
#include <vector>

#include "base/async.hpp"
#include "base/log.hpp"
#include "eq/ui/eq_window.hpp"
#include "mini/mini_player.hpp"
#include "playback/track_pcm.hpp"
#include "player/native_player.hpp"
#include "start/start_stages.hpp"
#include "ui/tag_sheet/sheet_window.hpp"
#include "visualizer/track_analysis.hpp"

namespace start {

namespace {

constexpr base::Duration kFadeOutLimit{1300};
constexpr base::Duration kPlaylistDeletesLimit{2000};
constexpr base::Duration kPlayersGoneLimit{1500};
constexpr base::Duration kSecondWindowsLimit{500};

/// The loudness scan's and the visualizers' decodes stopped, and every player disposed so far gone: libmpv's
/// teardown of a handle waits for its threads, and a process that ends during one loses what libmpv was freeing.
base::Task<> playersGone() {
  auto analyses = visualizer::TrackAnalysis::closeAll();
  co_await playback::TrackPcm::closeAll();
  co_await analyses;
  co_await player::NativePlayer::disposalsEnded();
}

base::Task<> quit(std::weak_ptr<StartContext> weak) {
  auto context = weak.lock();
  if (!context) co_return;
  if (context->remote) context->remote->dispose();
  if (context->kzHome) context->kzHome->dispose();
  // The icon goes at once, beside everything below.
  std::optional<base::Task<>> trayClosed;
  if (context->tray) trayClosed = context->tray->close();
  std::optional<base::Task<>> miniClosed;
  if (context->miniPlayer) miniClosed = context->miniPlayer->close();
  // The second windows go first, so that their views stop reading the services: the equalizer's panel, and the
  // tag sheet, whose bounds are kept.
  try {
    auto sheet = ui::tag_sheet::TagSheetWindow::closeAll();
    co_await eq::ui::EqWindow::close();
    co_await sheet;
  } catch (const std::exception& error) {
    base::log("quit: a second window did not close: {}", error.what());
  }
  // The equalizer's state is written and its output watcher's event client ends; without a controller the
  // watcher is stopped on its own.
  context->equalizerFollows.reset();
  std::optional<base::Task<>> equalizerClosed;
  if (context->equalizer) equalizerClosed = context->equalizer->close();
  if (context->eqOutputs) context->eqOutputs->dispose();
  if (context->queue) {
    context->queue->detach();
    context->queue->saveNow();
  }
  std::optional<base::Task<>> shelfSaved;
  if (context->bookshelf) {
    shelfSaved = context->bookshelf->saveNow();
    context->bookshelf->detach();
  }
  base::Task<> lastMini =
      context->settings->setOpenFileLastMini(context->windowState && context->windowState->hiddenAtStart());
  // The play log, the history and the volume are written before the waits below, so that the cap on the whole
  // hook never costs them.
  std::vector<base::Task<>> flushes;
  if (context->playLog) flushes.push_back(context->playLog->flush());
  if (context->history) flushes.push_back(context->history->flush());
  if (context->player) context->player->flushVolume();
  // The play heard so far is counted, and the scrobblers' last queue writes go beside the flushes.
  if (context->playCounter) context->playCounter->tick();
  if (context->listenBrainz) flushes.push_back(context->listenBrainz->lastSave());
  if (context->lastFm) flushes.push_back(context->lastFm->lastSave());
  // No lookup starts any more; those running end at once.
  if (context->artworkFinder) context->artworkFinder->close();
  if (context->suggestionFinder) context->suggestionFinder->close();
  if (context->applePreviews) context->applePreviews->close();
  if (context->player) {
    try {
      co_await base::withTimeout(context->player->fadeOutAndStop(), kFadeOutLimit);
    } catch (const std::exception& error) {
      base::log("the player did not stop in time: {}", error.what());
    }
  }
  // The cast ended with the fade: the computer may sleep again.
  if (context->casting) context->casting->dispose();
  // From the fade-out on the scan begins no decode; the one running stops now, beside the waits below.
  auto gone = base::withTimeout(playersGone(), kPlayersGoneLimit);
  if (shelfSaved) co_await *shelfSaved;
  if (context->trackPlaces) context->trackPlaces->flush();
  if (context->playlists) {
    try {
      co_await base::withTimeout(context->playlists->flushDeletes(), kPlaylistDeletesLimit);
    } catch (const std::exception& error) {
      base::log("the playlists waiting to be deleted were not all sent: {}", error.what());
    }
  }
  for (auto& flush : flushes) co_await flush;
  if (equalizerClosed) {
    try {
      co_await *equalizerClosed;
    } catch (const std::exception& error) {
      base::log("the equalizer's state could not be written: {}", error.what());
    }
  }
  co_await lastMini;
  if (miniClosed) {
    try {
      co_await base::withTimeout(std::move(*miniClosed), kSecondWindowsLimit);
    } catch (const std::exception& error) {
      base::log("quit: the mini player did not close: {}", error.what());
    }
  }
  if (trayClosed) {
    try {
      co_await *trayClosed;
    } catch (const std::exception& error) {
      base::log("quit: the tray did not close: {}", error.what());
    }
  }
  try {
    co_await gone;
  } catch (const std::exception& error) {
    base::log("the players were not all gone in time: {}", error.what());
  }
}

}  // namespace

base::Task<> installQuitHook(std::shared_ptr<StartContext> context) {
  std::weak_ptr<StartContext> weak = context;
  if (context->windowState) context->windowState->quitHook = [weak] { return quit(weak); };
  co_return;
}

}  // namespace start
