// The updater: made with the package's version, its installed-copy test handed to the desktop entries, and joined to
// the main window once that exists: the install step of the window's close, the quit a restart asks for and the
// checks when the window takes the focus.
#include "app/telemetry.hpp"
#include "base/async.hpp"
#include "start/start_stages.hpp"

namespace start {

base::Task<> startUpdater(std::shared_ptr<StartContext> context) {
  context->installedCopy = updates::UpdateTarget::linux().updatable();
  if (!context->settings) co_return;
  // The package's version alone: "1.2.3 (45)" would compare as 1.2.0.
  context->updater = base::make<updates::Updater>(app::AppInfo::load().version, context->settings);
  context->updater->start();
}

base::Task<> joinUpdaterToWindow(std::shared_ptr<StartContext> context) {
  if (!context->updater || !context->windowState) co_return;
  std::weak_ptr<updates::Updater> updater = context->updater;
  std::weak_ptr<windows::WindowState> window = context->windowState;
  context->windowState->installOnQuitHook = [updater]() -> base::Task<> {
    auto held = updater.lock();
    return held ? held->installOnQuit() : base::completed();
  };
  context->updater->quit = [window]() -> base::Task<> {
    auto held = window.lock();
    return held ? held->quit() : base::completed();
  };
  context->subscriptions.push_back(context->windowState->focused().listen([updater] {
    if (auto held = updater.lock()) held->onWindowFocus();
  }));
}

}  // namespace start
