// The application's root and its launch screen: the routed screens at the bottom, the splash over them (unless
// files were given) and the one-time intro on top, with the start of the load at the splash's first frame and
// links acted on once both layers are gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "links/link_inbox.hpp"
#include "start/intro_reveal.hpp"
#include "start/splash.hpp"
#include "state/app_settings.hpp"
#include "view/core.hpp"
#include "windows/window_state.hpp"

namespace start {

struct LaunchScreen {
  bool filesGiven = false;
  std::shared_ptr<state::AppSettings> settings;
  std::shared_ptr<links::LinkInbox> links;
  std::string bundleFolder;
  std::vector<SplashStep> steps;
  std::function<std::shared_ptr<IntroSound>()> makeSound;
  /// Starts what the program loads behind the splash; called once.
  std::function<void()> onLoad;
  /// Whether the window gets frames to draw now; unset: always. A window that draws none never shows the splash's
  /// lockup, so the load starts without it.
  std::function<bool()> drawsFrames;
  /// Listens for the window being shown, hidden, minimised or restored; unset: nothing is heard.
  std::function<base::Subscription(std::function<void()>)> onLifecycle;
  /// The screens under the splash.
  view::View router;
  /// The main window's state, once made: the notices' corner moves in while the window is collapsed.
  std::function<std::shared_ptr<windows::WindowState>()> windowState;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The window's background colour (the launcher's too) behind the application, filling the window.
struct LiveResizeBox {
  view::View child;
  view::View build(view::Context& context) const;
};

/// The root of the main window: the window's background and resize edges around the launch screen.
struct KestruneApp {
  LaunchScreen launch;
  view::View build(view::Context& context) const;
};

}  // namespace start
