// The desktop entries stage: "Open with Kestrune" in the file managers, the autostart entry and the audio defaults,
// brought in line 5 s after the start and again whenever their settings change, and the Thunar watch that notes
// each change of Thunar's action for the file-manager notice. Only an installed copy writes into the desktop.
#include <atomic>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "entries/file_manager_entries.hpp"
#include "entries/launch_at_login.hpp"
#include "entries/mime_apps.hpp"
#include "start/start_stages.hpp"

namespace start {

namespace {

/// The desktop's entries wait so that they do not compete with the first screens.
constexpr base::Duration kEntriesDelay = std::chrono::seconds(5);

/// Runs `job` off the UI thread once the desktop work before it has ended, so that two changes of a setting in
/// quick succession write their files in the order made.
template <class F>
void queueEntryWork(const std::shared_ptr<StartContext>& context, F job) {
  context->desktopEntries = [](base::Task<> before, F work) -> base::Task<> {
    try {
      co_await before;
    } catch (...) {
      // The work before logged its own failure.
    }
    co_await base::runInWorker(std::move(work));
  }(std::move(context->desktopEntries), std::move(job));
}

/// The file managers' entries: written, refreshed or removed off the UI thread; a change of Thunar's is noted here.
base::Task<> refreshFileManagerEntries(std::weak_ptr<StartContext> weak, bool on, bool atLaunch) {
  auto context = weak.lock();
  if (!context) co_return;
  const bool installed = context->installedCopy;
  auto env = entries::LinuxShellEnv::current();
  auto thunarChanged = std::make_shared<std::atomic<bool>>(false);
  queueEntryWork(context, [env, installed, on, atLaunch, thunarChanged] {
    entries::applyFileManagerEntries(env, installed, on, atLaunch, [thunarChanged] { *thunarChanged = true; });
  });
  auto done = context->desktopEntries;
  context.reset();
  try {
    co_await done;
  } catch (...) {
    co_return;
  }
  context = weak.lock();
  if (context && context->thunar && *thunarChanged) context->thunar->noteChange();
}

void refreshLaunchAtLogin(const std::shared_ptr<StartContext>& context, bool on, bool atLaunch) {
  queueEntryWork(context, [env = entries::LinuxShellEnv::current(), installed = context->installedCopy, on, atLaunch] {
    entries::applyLaunchAtLogin(env, installed, on, atLaunch);
  });
}

/// What the entries were last brought in line with, so that only a change of their own setting acts.
struct Remembered {
  bool openWith = false;
  bool launch = false;
  bool listed = false;
};

void followSettings(const std::shared_ptr<StartContext>& context) {
  auto remembered = std::make_shared<Remembered>(Remembered{.openWith = context->settings->fileManagerEntry(),
                                                            .launch = context->settings->launchAtLogin(),
                                                            .listed = context->settings->listedInOpenWith()});
  std::weak_ptr<StartContext> weak = context;
  context->subscriptions.push_back(context->settings->listen([weak, remembered] {
    auto held = weak.lock();
    if (!held) return;
    const auto& settings = *held->settings;
    if (held->installedCopy && settings.listedInOpenWith() != remembered->listed) {
      remembered->listed = settings.listedInOpenWith();
      queueEntryWork(held, [dirs = entries::XdgDirs::current(), listed = remembered->listed] {
        entries::applyLinuxOpenWith(dirs, listed);
      });
    }
    if (settings.launchAtLogin() != remembered->launch) {
      remembered->launch = settings.launchAtLogin();
      refreshLaunchAtLogin(held, remembered->launch, false);
    }
    if (settings.fileManagerEntry() != remembered->openWith) {
      remembered->openWith = settings.fileManagerEntry();
      base::spawn(refreshFileManagerEntries(weak, remembered->openWith, false));
    }
  }));
}

}  // namespace

base::Task<> startDesktopEntries(std::shared_ptr<StartContext> context) {
  if (!context->settings || !context->preferences) co_return;
  context->thunar = std::make_shared<entries::ThunarWatch>(context->preferences, context->installedCopy);
  std::weak_ptr<StartContext> weak = context;
  context->entriesLater = base::after(kEntriesDelay, [weak] {
    auto held = weak.lock();
    if (!held) return;
    // At launch an off setting removes nothing: it only writes and refreshes.
    base::spawn(refreshFileManagerEntries(weak, held->settings->fileManagerEntry(), true));
    refreshLaunchAtLogin(held, held->settings->launchAtLogin(), true);
    if (held->installedCopy)
      queueEntryWork(held, [dirs = entries::XdgDirs::current()] { entries::keepAudioDefaults(dirs); });
  });
  followSettings(context);
}

}  // namespace start
