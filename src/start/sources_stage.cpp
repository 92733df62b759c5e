// The secrets and sources stages: the secret store, the command runner with the remote control, the opened-files
// source under the combined library, and the files given on the command line.
#include <gio/gio.h>

#include "app/sleep_watch.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "core/combined_ids.hpp"
#include "start/start_stages.hpp"

namespace start {

namespace {

base::Task<> openStartFiles(std::shared_ptr<StartContext> context) {
  try {
    // The files wait for the media controls step to end, but not for it to succeed: its failure is
    // swallowed and playback goes on.
    co_await context->mediaControlsStep;
  } catch (const std::exception&) {
    // Files play without media controls too.
  }
  co_await openFiles(context, context->files);
}

void openInBrowser(std::string uri) {
  GError* error = nullptr;
  // On failure GLib hands over an error that the caller must free. Its message belongs to it, so
  // the error is cleared only after logging.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    base::log("the browser could not be opened: {}", error ? error->message : "");
    g_clear_error(&error);
  }
}

/// The system bus tells when the computer wakes; without one, servers are only looked at on their own schedule.
base::Task<std::shared_ptr<net::DBusConnection>> findSystemBus() {
  // A failed connection becomes a null result, so whoever awaits the bus gets an empty pointer and
  // not an exception.
  try {
    co_return co_await net::DBusConnection::system();
  } catch (const std::exception& failure) {
    base::log("sleep watch: off ({})", failure.what());
  }
  co_return nullptr;
}

}  // namespace

base::Task<> startSecrets(std::shared_ptr<StartContext> context) {
  context->secrets = base::make<app::SecretStore>();
  context->commands = std::make_shared<commands::CommandRunner>();
  // The remote control is given the settings, the command runner and the secret store as they are
  // now, so the latter two are made first.
  context->remote = base::make<remote::RemoteControl>(context->settings, context->commands, context->secrets);
  context->remote->start();
  co_return;
}

// The order matters: the combined library is built over the opened files, and the app state
// receives the pointers as they stand at this moment. The player, secrets and artist splits must
// therefore be in the context already; one set later would not reach it.
base::Task<> startSources(std::shared_ptr<StartContext> context) {
  context->opened = base::make<backends::opened::OpenedFiles>((base::dataDir() / "art").string());
  context->combined = core::CombinedBackend::make(context->opened);
  context->notices = base::make<state::Notices>();
  // The task is stored and not awaited, so this stage does not wait for the bus.
  context->systemBus = findSystemBus();
  context->appState = base::make<app::AppState>(
      app::AppState::Services{.settings = context->settings,
                              .secrets = context->secrets,
                              .combined = context->combined,
                              .notices = context->notices,
                              .player = context->player,
                              .splits = context->artistSplits,
                              .dataFolder = base::dataDir().string(),
                              .version = app::AppInfo::load().versionText(),
                              .onSourceKinds =
                                  [telemetry = std::weak_ptr(context->telemetry)](std::string kinds) {
                                    if (auto held = telemetry.lock()) held->setSource(std::move(kinds));
                                  },
                              .openInBrowser = openInBrowser,
                              .onResumed =
                                  [weak = std::weak_ptr(context)](std::function<void()> woke) {
                                    // The context owns the app state, which holds this callback; a
                                    // strong pointer here would form a cycle and keep both alive.
                                    auto held = weak.lock();
                                    if (!held) return base::Subscription();
                                    // The first server may be watched before the bus is there: the listening
                                    // begins once it is.
                                    return app::onWake(held->systemBus, std::move(woke));
                                  },
                              .onOwnHosts =
                                  [telemetry = std::weak_ptr(context->telemetry)](std::vector<std::string> hosts) {
                                    if (auto held = telemetry.lock()) held->setOwnHosts(std::move(hosts));
                                  }});
  if (context->turnedOff && context->preferences)
    context->kzHome = app::KzHome::start(context->appState, context->turnedOff, context->preferences);
  // This must follow the creation of both the combined library and the app state: without the
  // first it does nothing, without the second it skips binding the turned-off items to their
  // sources.
  joinStoresToLibrary(context);
  // Spawned, because waiting here would hold up the stage until the media controls are done.
  if (!context->files.empty()) base::spawn(openStartFiles(context));
  co_return;
}

// Both parameters are taken by value, so they live in the coroutine while it waits for the player.
// Paths that do not exist are skipped and the others keep their order: of three paths with the
// second missing, the first and third become tracks. If none exists, the player is still called,
// with an empty list.
base::Task<> openFiles(std::shared_ptr<StartContext> context, std::vector<std::string> paths) {
  std::vector<kz::Track> tracks;
  for (const auto& path : paths) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    tracks.push_back(core::CombinedBackend::plainTrack(context->opened->read(path), std::string(core::ids::kOpened)));
  }
  co_await context->player->openFiles(context->combined, std::move(tracks));
}

}  // namespace start
