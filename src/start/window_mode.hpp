// The main window's collapsed mode follows the stage of the user's sources: collapsed only while the library is
// ready or still opening and the user chose the collapsed player, so the sign-in, PIN and server-picker stages
// always get the full window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_state.hpp"
#include "base/signal.hpp"
#include "state/app_settings.hpp"

namespace start {

class WindowModeSync {
 public:
  /// `setMode` hands a mode to the window (true for collapsed).
  explicit WindowModeSync(std::function<void(bool collapsed)> setMode) : setMode_(std::move(setMode)) {}

  /// Hands over the mode wanted for `stage` when it differs from the one last handed over. While a server is being
  /// added the window keeps the mode it has.
  void sync(app::AppStage stage, bool collapsedSetting);

 private:
  std::function<void(bool)> setMode_;
  std::optional<bool> handed_;
};

/// Syncs at once and again on every change of the stage or the settings, for as long as the listenings last.
std::vector<base::Subscription> followStage(std::shared_ptr<WindowModeSync> sync, std::shared_ptr<app::AppState> app,
                                            std::shared_ptr<state::AppSettings> settings);

}  // namespace start
