#include "start/entry.hpp"

#include <filesystem>
#include <memory>

#include "base/log.hpp"
#include "base/turns.hpp"
#include "links/app_links.hpp"
#include "start/start_stages.hpp"
#include "view/platform/window.hpp"

namespace start {

namespace {

base::Task<> appMain(std::shared_ptr<StartContext> context) {
  // The fonts first: begun while another thread maps libmpv and the libraries under it, their set-up spent most of
  // its time waiting off the processor (60 to 170 ms on a busy machine, against 13 to 25 ms before the loading).
  view::platform::startEmbedded((std::filesystem::path(context->host.bundleFolder) / "data" / "fonts").string());
  // Loading libmpv and asking the sound server wait on the disk and on other processes: they run while the
  // settings load and the first stages run, instead of one after another before the first frame.
  beginEqualizerQuestions(context);
  context->settings = base::make<state::AppSettings>();
  co_await context->settings->load();
  context->preferences = context->settings->preferences();
  context->files = links::audioFilesFromArgs(context->arguments);
  // Crash reporting is decided once, here: a change of the setting counts from the next start.
  context->telemetry = base::make<app::Telemetry>(context->settings->crashReports());
  co_await context->telemetry->run([context] { return runStages(startStages(), context); });
}

}  // namespace

void launch(Embedded host, std::vector<std::string> arguments) {
  // Short turns for the UI thread, asked for before the services start their threads, which keep the default.
  base::askForTurnsOf(base::kUiTurn);
  auto context = std::make_shared<StartContext>(std::move(host), std::move(arguments));
  // The services live until the process ends, after the launcher's window is gone: they are never destroyed, so
  // that nothing of theirs runs against a toolkit that has already shut down.
  static auto* const kept = new std::shared_ptr<StartContext>(context);
  (void)kept;
  base::spawn(appMain(std::move(context)));
}

}  // namespace start
