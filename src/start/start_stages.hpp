// The start routine as a short list of named stages, run one after another in a fixed order. A later part of the
// program joins by adding its stage at its place in the list; each stage gets the start context and may await.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "start/start_context.hpp"
#include "view/core.hpp"

namespace start {

struct StartStage {
  std::string name;
  std::function<base::Task<>(std::shared_ptr<StartContext>)> run;
};

/// The program's stages, in order.
std::vector<StartStage> startStages();

/// Runs the stages in order; a stage that fails is logged with its name and the start goes on with the next.
base::Task<> runStages(std::vector<StartStage> stages, std::shared_ptr<StartContext> context);

/// Begins, once, what the playback and equalizer stages wait for, so that it runs while the start does other
/// work: libmpv's loading on a worker, then the equalizer's questions.
void beginPlayerLoad(const std::shared_ptr<StartContext>& context);
void beginEqualizerQuestions(const std::shared_ptr<StartContext>& context);

// The stages, each in a file of its own.
base::Task<> sweepLeftovers(std::shared_ptr<StartContext> context);
base::Task<> startFreePages(std::shared_ptr<StartContext> context);
base::Task<> startPlayback(std::shared_ptr<StartContext> context);
base::Task<> startEqualizer(std::shared_ptr<StartContext> context);
base::Task<> startBooks(std::shared_ptr<StartContext> context);
base::Task<> startRestore(std::shared_ptr<StartContext> context);
base::Task<> startSecrets(std::shared_ptr<StartContext> context);
base::Task<> startScrobbling(std::shared_ptr<StartContext> context);
base::Task<> moveSourceIds(std::shared_ptr<StartContext> context);
base::Task<> startSmallStores(std::shared_ptr<StartContext> context);
base::Task<> startSources(std::shared_ptr<StartContext> context);
base::Task<> startCasting(std::shared_ptr<StartContext> context);
base::Task<> startOnlineLookups(std::shared_ptr<StartContext> context);
base::Task<> startWindow(std::shared_ptr<StartContext> context);
base::Task<> startLibraryStores(std::shared_ptr<StartContext> context);
base::Task<> startLinks(std::shared_ptr<StartContext> context);
base::Task<> startDesktopEntries(std::shared_ptr<StartContext> context);
base::Task<> startRootView(std::shared_ptr<StartContext> context);
base::Task<> startTray(std::shared_ptr<StartContext> context);
base::Task<> startUpdater(std::shared_ptr<StartContext> context);
base::Task<> joinUpdaterToWindow(std::shared_ptr<StartContext> context);
base::Task<> installQuitHook(std::shared_ptr<StartContext> context);
base::Task<> showWindow(std::shared_ptr<StartContext> context);

/// Joins the small stores to the combined library: artists that move, and turned-off items read per source.
void joinStoresToLibrary(const std::shared_ptr<StartContext>& context);

/// `root` under the services every screen may look up: the context's stores, players and combined library.
view::View provideServices(const std::shared_ptr<StartContext>& context, view::View root);

/// The window's content over `app`: the one overlay that menus, tips and peeks float in, over the root navigator
/// that dialogs open on, above every screen.
view::View windowRoot(view::View app);

/// Brings the main window back and forward, once the start has made it; a window kept away since a start at login
/// shows from then on.
base::Task<> raiseWindow(std::weak_ptr<StartContext> context);

/// Brings back, paused, the book that played last, unless files the person opened meanwhile play without the saved
/// queue having come back; true when it did.
base::Task<bool> restoreBook(std::shared_ptr<StartContext> context, std::shared_ptr<core::CombinedBackend> library);

/// Plays the files (paths of the command line or of a later launch): each existing one is read and queued.
base::Task<> openFiles(std::shared_ptr<StartContext> context, std::vector<std::string> paths);

}  // namespace start
