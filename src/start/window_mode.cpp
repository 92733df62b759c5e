/*
 * Reduces the sources' stage and the user's setting to one collapsed flag, handed to the window
 * only when it changes.
 */
#include "start/window_mode.hpp"

namespace start {

void WindowModeSync::sync(app::AppStage stage, bool collapsedSetting) {
  using app::AppStage;
  // Before any hand-over there is no mode to keep, so a first `connecting` falls through and
  // follows the setting.
  if (stage == AppStage::connecting && handed_) return;
  const bool wanted =
      collapsedSetting && (stage == AppStage::ready || stage == AppStage::loading || stage == AppStage::connecting);
  // An empty `handed_` equals neither value, so the first mode is handed over even when false.
  if (handed_ == wanted) return;
  handed_ = wanted;
  setMode_(wanted);
}

std::vector<base::Subscription> followStage(std::shared_ptr<WindowModeSync> sync, std::shared_ptr<app::AppState> app,
                                            std::shared_ptr<state::AppSettings> settings) {
  // Weak, so that the callback given to both objects does not keep them alive.
  std::weak_ptr<app::AppState> weakApp = app;
  std::weak_ptr<state::AppSettings> weakSettings = settings;
  auto onChange = [sync, weakApp, weakSettings] {
    auto held = weakApp.lock();
    auto chosen = weakSettings.lock();
    if (held && chosen) sync->sync(held->stage(), chosen->windowCollapsed());
  };
  onChange();
  std::vector<base::Subscription> listenings;
  listenings.push_back(app->listen(onChange));
  listenings.push_back(settings->listen(onChange));
  return listenings;
}

}  // namespace start
