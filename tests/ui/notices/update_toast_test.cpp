// The update toast over a real updater and a loopback update service: shown only while an update is offered,
// downloading or ready, dismissed until the state or the version changes, and reachable from the keyboard.
#include "ui/notices/update_toast.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "state/app_settings.hpp"
#include "support/temp_folder.hpp"
#include "support/update_service.hpp"
#include "theme/fx_theme.hpp"
#include "updates/updater.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::notices {
namespace {

namespace fs = std::filesystem;
using updates::UpdateState;
using view::By;

/// True when a screen reader hears `line` as a live region, said again as it changes.
bool saidAsItChanges(view::Tester& t, const std::string& line) {
  if (!t.exists(By::label(line))) return false;
  // The semantics can be null, so a line that is drawn but has none counts as not said.
  const auto* said = t.one(By::label(line)).semantics();
  return said && said->live;
}

/// The toast at the bottom right of a window.
view::View toastIn() {
  return view::Overlay{.child = view::Box{.padding = view::Insets::all(16),
                                          .align = view::Alignment::bottomRight(),
                                          .fill = theme::builtInTheme().colors.window,
                                          .child = UpdateToast{}}};
}

// One tester is kept throughout while the updater goes through none, available, downloading and
// error; a second updater then takes its place for the ready state. The steps build on each other,
// so their order matters.
TEST(UpdateToast, FollowsTheUpdaterAndStaysDismissedUntilTheStateChanges) {
  const support::SigningKey key;
  support::UpdateService service;
  support::TempFolder folder;
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  // With automatic updates off, the check stops at the offer. That leaves the toast with "Update
  // now" to test before anything is downloaded.
  base::runSync(settings->setAutoUpdate(false));
  const auto exe = folder.path() / "kestrune";
  std::ofstream(exe) << "";
  std::ofstream(folder.path() / "kestrune.list") << "";
  // The target is described by files in the temporary folder, with the running program and the
  // packaged one at the same path. The environment answers nothing, so variables of the machine
  // running the test can't change the outcome.
  updates::TargetInputs in;
  in.executable = exe;
  in.packagedExecutable = exe;
  in.dpkgList = folder.path() / "kestrune.list";
  in.environment = [](const std::string&) { return std::nullopt; };
  // `launch` does nothing, so no installer is started on the machine running the test.
  const updates::UpdaterConfig config{.origins = {service.origin()},
                                      .publicKey = key.publicKey(),
                                      .target = updates::UpdateTarget::linux(in),
                                      .client = service.clientOptions(),
                                      .downloadDir = folder.path() / "downloads",
                                      .launch = [](const updates::InstallCommand&) {}};
  auto updater = base::make<updates::Updater>("1.0.0", settings, config);
  view::Tester t(view::ProvideService<updates::Updater>{.service = updater, .child = toastIn()}, {.size = {420, 220}});
  EXPECT_TRUE(t.all(By::label("Dismiss")).empty());

  // Nothing newer: no toast.
  service.offerPackage(key, "1.0.0", "1.0.0", "same");
  // The check changes the updater outside a frame; the pump after it lets the toast build from the
  // new state before it is looked at.
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  t.pump();
  EXPECT_EQ(updater->state(), UpdateState::none);
  EXPECT_FALSE(t.exists(By::label("Dismiss")));

  // The package has 10'000 bytes and the last argument is 5'000, which gives the 5'000 / 10'000 =
  // 50 percent awaited during the download.
  service.offerPackage(key, "1.0.0", "2.4.0", std::string(10'000, 'n'), 5'000);
  base::runSync(updater->checkNow(), std::chrono::seconds(30));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Version 2.4.0 is available")));
  EXPECT_TRUE(t.exists(By::text("Automatic updates are off. Updating downloads it and restarts Kestrune.")));
  EXPECT_TRUE(saidAsItChanges(t, "Automatic updates are off. Updating downloads it and restarts Kestrune."));
  t.savePng("update_toast_available.png");
  // The keyboard order is part of the check: Dismiss comes before the action.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Dismiss", "Update now"}));
  t.tap(By::label("Dismiss"));
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Version 2.4.0 is available")));

  // Updating changes the key: the toast comes back with the bar and the percent instead of a pill.
  base::spawn(updater->updateNow());
  // The update was spawned and not awaited, because the toast has to be looked at while the
  // download is still under way.
  ASSERT_TRUE(base::runUntil([&] { return updater->percent() == 50; }, std::chrono::seconds(30)));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Downloading version 2.4.0")));
  EXPECT_TRUE(saidAsItChanges(t, "Downloading in the background. You can keep listening."));
  EXPECT_TRUE(t.exists(By::text("50%")));
  EXPECT_TRUE(t.exists(By::type<UpdateBar>()));
  EXPECT_FALSE(t.exists(By::label("Update now")));
  t.savePng("update_toast_downloading.png");
  // Disposing in the middle of the download ends it in the error state, for which no toast is
  // shown.
  updater->dispose();
  EXPECT_TRUE(base::runUntil([&] { return updater->state() == UpdateState::error; }, std::chrono::seconds(10)));
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Dismiss")));

  // Ready: the restart, in the package's words.
  auto ready = base::make<updates::Updater>("1.0.0", settings, config);
  int quits = 0;
  // The hook stands in for quitting the program: it counts the call and returns a finished task,
  // so the test process stays alive.
  ready->quit = [&] {
    ++quits;
    return base::completed();
  };
  service.offerPackage(key, "1.0.0", "2.5.0", "the new program");
  // Turned on before the check, so that `checkNow` also downloads the package and the state is
  // already `downloaded` when it returns.
  base::runSync(settings->setAutoUpdate(true));
  base::runSync(ready->checkNow(), std::chrono::seconds(30));
  ASSERT_EQ(ready->state(), UpdateState::downloaded);
  t.setRoot(view::ProvideService<updates::Updater>{.service = ready, .child = toastIn()});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Version 2.5.0 is ready")));
  EXPECT_TRUE(t.exists(By::text("Restart to install it. Your password is needed.")));
  EXPECT_TRUE(saidAsItChanges(t, "Restart to install it. Your password is needed."));
  t.activate(By::label("Restart now"));
  // The loop has to run for the restart to reach the hook, so the count is awaited and not read
  // right after the key press.
  EXPECT_TRUE(base::runUntil([&] { return quits == 1; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace ui::notices
