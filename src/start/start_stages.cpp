/*
 * Lists the start's stages and awaits them one at a time over one shared context, so a stage can
 * use what earlier ones left there.
 */
#include "start/start_stages.hpp"

#include <exception>

#include "base/log.hpp"

namespace start {

std::vector<StartStage> startStages() {
  // `window` decides whether this start stays hidden before `root view` reads that, and `install
  // on quit` returns early unless `updater` and `root view` have made the updater and the window
  // state.
  return {
      {"leftovers", sweepLeftovers},  // in a worker: the start does not wait for it
      {"free pages", startFreePages},
      {"playback", startPlayback},
      {"equalizer", startEqualizer},
      {"books", startBooks},
      {"secrets", startSecrets},
      {"scrobbling", startScrobbling},
      {"source moves", moveSourceIds},
      {"small stores", startSmallStores},
      {"sources", startSources},
      {"casting", startCasting},
      {"book restore", startRestore},
      {"online lookups", startOnlineLookups},
      {"window", startWindow},
      {"library stores", startLibraryStores},
      {"updater", startUpdater},
      {"links", startLinks},
      {"desktop entries", startDesktopEntries},  // the Thunar watch before the screens that ask it
      {"root view", startRootView},
      {"tray", startTray},
      {"install on quit", joinUpdaterToWindow},
      {"quit hook", installQuitHook},
      {"show window", showWindow},
  };
}

// Both parameters are taken by value, so the coroutine's frame keeps them alive across every
// await.
base::Task<> runStages(std::vector<StartStage> stages, std::shared_ptr<StartContext> context) {
  for (const auto& stage : stages) {
    // Logged before the stage runs, so a start that hangs shows where.
    base::log("start: {}", stage.name);
    try {
      co_await stage.run(context);
    } catch (const std::exception& error) {
      base::log("start stage {} failed: {}", stage.name, error.what());
    }
  }
}

}  // namespace start
