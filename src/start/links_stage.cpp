// The links stage: the link inbox on the session bus, and files from later launches played batch after batch.
#include "base/log.hpp"
#include "mini/mini_player.hpp"
#include "start/start_stages.hpp"
#include "view/platform/window.hpp"
#include "windows/second_window.hpp"

namespace start {

namespace {

/// Brings the window back and forward. A window kept away since a start at login is kept away no longer: it draws,
/// and the start's last stage leaves it on screen instead of minimising it.
base::Task<> bringBack(std::shared_ptr<StartContext> context) {
  context->startAway = false;
  if (context->window) context->window->keepHidden(context->presentInMini);
  co_await context->windowState->bringForward();
}

/// Another start of the program while this copy's main window is put away or minimised brings it back and forward,
/// and that start ends. While the window is on screen the answer is no, and the start runs as a copy of its own.
/// The tray's own answer joins it for a window hidden into the tray, and never narrows it.
base::Task<bool> showOnAnotherStart(std::weak_ptr<StartContext> weak) {
  auto context = weak.lock();
  if (!context || !context->windowState) co_return false;
  if (!context->windowState->onScreen()) {
    co_await bringBack(context);
    co_return true;
  }
  if (context->tray) co_return co_await context->tray->showIfHidden();
  co_return false;
}

base::Task<> openBatch(base::Task<> before, std::shared_ptr<StartContext> context, std::vector<std::string> files) {
  try {
    co_await before;
  } catch (...) {
    // The batch before logged its own failure.
  }
  try {
    co_await openFiles(context, std::move(files));
    if (context->windowState && !context->windowState->onScreen()) {
      const auto& settings = *context->settings;
      const auto view = settings.openFileView();
      const bool inMini =
          view == state::OpenFileView::miniPlayer || (view == state::OpenFileView::last && settings.openFileLastMini());
      if (inMini && windows::SecondWindows::on() && context->miniPlayer) {
        context->miniPlayer->presentForFiles();
      } else {
        co_await bringBack(context);
      }
    }
  } catch (const std::exception& error) {
    base::log("opening files failed: {}", error.what());
  }
}

}  // namespace

base::Task<> raiseWindow(std::weak_ptr<StartContext> weak) {
  auto context = weak.lock();
  if (context && context->windowState) co_await bringBack(context);
}

base::Task<> startLinks(std::shared_ptr<StartContext> context) {
  std::weak_ptr<StartContext> weak = context;
  context->links =
      base::make<links::LinkInbox>(links::linkFromArgs(context->arguments), [weak] { return raiseWindow(weak); });
  context->links->closing = [weak] {
    auto c = weak.lock();
    return c && c->windowState && c->windowState->closing();
  };
  context->links->showHandler = [weak] { return showOnAnotherStart(weak); };
  context->links->filesHandler = [weak](std::vector<std::string> files) {
    auto c = weak.lock();
    if (!c) return;
    c->fileBatches = openBatch(std::move(c->fileBatches), c, std::move(files));
  };
  base::spawn(context->links->listen());
  co_return;
}

}  // namespace start
