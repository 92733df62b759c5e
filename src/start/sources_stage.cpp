// The secrets and sources stages: the secret store, the opened-files source under the combined library, and the
// files given on the command line.
#include <glib.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/combined_ids.hpp"
#include "start/start_stages.hpp"

namespace start {

namespace {

base::Task<> openStartFiles(std::shared_ptr<StartContext> context) {
  try {
    co_await context->mediaControlsStep;
  } catch (const std::exception&) {
    // Files play without media controls too.
  }
  co_await openFiles(context, context->files);
}

}  // namespace

base::Task<> startSecrets(std::shared_ptr<StartContext> context) {
  context->secrets = base::make<app::SecretStore>();
  context->commands = std::make_shared<commands::CommandRunner>();
  co_return;
}

base::Task<> startSources(std::shared_ptr<StartContext> context) {
  context->opened = base::make<backends::opened::OpenedFiles>((base::dataDir() / "art").string());
  context->combined = core::CombinedBackend::make(context->opened);
  context->notices = base::make<state::Notices>();
  context->telemetry = base::make<app::Telemetry>(context->settings->crashReports());
  context->appState = base::make<app::AppState>(
      app::AppState::Services{.settings = context->settings,
                              .secrets = context->secrets,
                              .combined = context->combined,
                              .notices = context->notices,
                              .player = context->player,
                              .dataFolder = base::dataDir().string(),
                              .version = app::AppInfo::load().versionText(),
                              .onSourceKinds = [telemetry = std::weak_ptr(context->telemetry)](std::string kinds) {
                                if (auto held = telemetry.lock()) held->setSource(std::move(kinds));
                              }});
  if (!context->files.empty()) base::spawn(openStartFiles(context));
  co_return;
}

base::Task<> openFiles(std::shared_ptr<StartContext> context, std::vector<std::string> paths) {
  std::vector<kz::Track> tracks;
  for (const auto& path : paths) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    tracks.push_back(core::CombinedBackend::plainTrack(context->opened->read(path), std::string(core::ids::kOpened)));
  }
  co_await context->player->openFiles(context->combined, std::move(tracks));
}

}  // namespace start
