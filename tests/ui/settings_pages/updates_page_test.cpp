// The Updates page over a real updater and a loopback update service: the status card in every state with its one
// action, the release notes (the program's own, or the service's while an update is offered) and the page's rows.
#include "ui/settings_pages/updates_page.hpp"

#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/json.hpp"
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
#include "view/testing/tester.hpp"

namespace settings_pages {
namespace {

namespace fs = std::filesystem;
using updates::UpdateState;
using view::By;

// One key pair, made on first use and shared by the tests. The updater is given its public half
// and the offers are signed with the same key, so an offer signed with another key would not
// verify.
const support::SigningKey& signingKey() {
  static const support::SigningKey key;
  return key;
}

/// Milliseconds since the epoch of a local time.
std::int64_t localMs(int year, int month, int day, int hour, int minute) {
  // GLib counts months from 1 and returns null for a date that does not exist, so callers must
  // pass real dates. The reference returned is owned here and released below.
  GDateTime* time = g_date_time_new_local(year, month, day, hour, minute, 0);
  const auto ms = g_date_time_to_unix(time) * 1000;
  g_date_time_unref(time);
  return ms;
}

TEST(UpdatesPage, LastCheckedInWords) {
  // A fixed "now" makes the words independent of the day the test runs. Both times are local, so
  // the zone of the machine cancels out.
  const auto now = localMs(2025, 3, 13, 10, 30);
  EXPECT_EQ(checkedAt(std::nullopt, now), "Not yet");
  EXPECT_EQ(checkedAt(localMs(2025, 3, 13, 9, 7), now), "Today, 09:07");
  // Only 10 hours and 31 minutes before `now`, yet "Yesterday": the calendar day decides, not
  // whether 24 hours have passed.
  EXPECT_EQ(checkedAt(localMs(2025, 3, 12, 23, 59), now), "Yesterday, 23:59");
  EXPECT_EQ(checkedAt(localMs(2025, 3, 6, 14, 5), now), "6 Mar 2025, 14:05");
  // Midnight reads 00:00, on a 24-hour clock with leading zeros, and an older date carries its
  // year.
  EXPECT_EQ(checkedAt(localMs(2024, 12, 31, 0, 0), now), "31 Dec 2024, 00:00");
}

// Gives each test its own folder, loopback service and in-memory settings. A test first sets what
// the service offers, then makes an updater, runs a check and looks at the views over it. Updaters
// made here share `settings_`, so switching automatic updates off also affects those that already
// exist.
class UpdatesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::runSync(settings_->load(base::Preferences::inMemory()));
    // Lays out what an installed copy looks like to the updater: a package list and the program at
    // its packaged path. Both files are empty.
    write(folder_.path() / "kestrune.list");
    write(executable());
  }

  static void write(const fs::path& path) {
    // An output stream does not create missing folders, and "lib" does not exist in the new
    // temporary folder. Opening the stream is what creates the file.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "";
  }
  fs::path executable() const { return folder_.path() / "lib" / "kestrune"; }

  // With `installed` false the running program's path lies under "build" and differs from the
  // packaged one, which makes the updater a development build that never checks. `version` is the
  // version the updater takes itself to be.
  std::shared_ptr<updates::Updater> make(bool installed = true, std::string version = "1.0.0") {
    updates::TargetInputs in;
    in.executable = installed ? executable() : folder_.path() / "build" / "kestrune";
    in.packagedExecutable = executable();
    in.dpkgList = folder_.path() / "kestrune.list";
    // Reports no variable as set, so the environment of the machine running the tests cannot
    // change which target is chosen.
    in.environment = [](const std::string&) { return std::nullopt; };
    updates::UpdaterConfig config;
    config.origins = {service_.origin()};
    config.publicKey = signingKey().publicKey();
    config.target = updates::UpdateTarget::linux(in);
    config.client = service_.clientOptions();
    config.downloadDir = folder_.path() / "downloads";
    // Does nothing, so a test that restarts to update starts no installer on the machine.
    config.launch = [](const updates::InstallCommand&) {};
    return base::make<updates::Updater>(std::move(version), settings_, std::move(config));
  }

  // Wraps the child in the services that the Updates views look up. Passing the same kind of child
  // with another updater to `setRoot` shows the card over that updater's state.
  view::View under(const std::shared_ptr<updates::Updater>& updater, view::View child) {
    return view::ProvideService<state::AppSettings>{
        .service = settings_,
        .child = view::ProvideService<updates::Updater>{
            .service = updater,
            .child = view::Overlay{.child = view::Box{.align = view::Alignment::topLeft(),
                                                      .fill = theme::builtInTheme().colors.window,
                                                      .child = std::move(child)}}}};
  }

  // Blocks until the check ends, for 30 seconds at most. With automatic updates on this includes
  // the download, so the state is already `downloaded` when it returns.
  void check(updates::Updater& updater) { base::runSync(updater.checkNow(), std::chrono::seconds(30)); }

  support::TempFolder folder_;
  support::UpdateService service_;
  std::shared_ptr<state::AppSettings> settings_ = base::make<state::AppSettings>();
};

TEST_F(UpdatesPageTest, TheCardShowsEachStateAndItsAction) {
  // A copy that cannot update itself: an enabled check that the updater ignores.
  auto dev = make(false);
  view::Tester t(under(dev, view::Box{.width = 640, .child = UpdateStatusCard{}}), {.size = {700, 200}});
  EXPECT_TRUE(t.exists(By::text("Development build")));
  EXPECT_TRUE(t.exists(By::text("Only an installed copy of Kestrune updates itself.")));
  EXPECT_TRUE(t.exists(By::text("1.0.0")));
  t.tap(By::label("Check for updates"));
  EXPECT_EQ(dev->state(), UpdateState::dev);

  // Before the first read.
  auto updater = make();
  t.setRoot(under(updater, view::Box{.width = 640, .child = UpdateStatusCard{}}));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Up to date")));
  EXPECT_TRUE(t.exists(By::text("Last checked: never.")));

  // A failed check: the updater's words only in the tip.
  check(*updater);
  // The service has not been given anything to offer yet and answers 404, which is the failure
  // shown here.
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Couldn’t check")));
  EXPECT_TRUE(t.exists(By::text("Couldn’t reach the update server. Last checked: never.")));
  EXPECT_FALSE(t.exists(By::textContaining("answered 404")));
  // The earlier tap left the pointer inside the window. Taking it out first makes the hover a
  // fresh entry, which starts the wait for the tip.
  t.leaveWindow();
  t.hover(By::text("Couldn’t reach the update server. Last checked: never."));
  t.advance(std::chrono::milliseconds(1500));
  EXPECT_TRUE(t.exists(By::text("The updater said")));
  EXPECT_TRUE(t.exists(By::text("The update server answered 404")));
  t.leaveWindow();

  // While the service is asked: a spinner's line and a check that cannot be pressed again.
  service_.answer("/updates/1/latest-linux.json", support::Answer{.hang = true});
  // Spawned and not run to its end, because the service never answers this request and a blocking
  // check would wait until its limit.
  base::spawn(updater->checkNow());
  ASSERT_TRUE(base::runUntil([&] { return updater->state() == UpdateState::checking; }));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Checking…")));
  EXPECT_TRUE(t.exists(By::text("Asking the update server")));
  // An empty cycle shows that the check button takes no focus while checking, so the keyboard
  // cannot start a second check either.
  EXPECT_TRUE(t.tabCycle().empty());
  // Breaks off the hanging request, which puts the updater into `error`. Waiting for that lets the
  // spawned check finish before a new updater takes its place.
  updater->dispose();
  ASSERT_TRUE(base::runUntil([&] { return updater->state() == UpdateState::error; }));
  updater = make();
  t.setRoot(under(updater, view::Box{.width = 640, .child = UpdateStatusCard{}}));

  // Nothing newer.
  service_.offerPackage(signingKey(), "1.0.0", "1.0.0", "same");
  // The offer has the updater's own version, 1.0.0, so the check succeeds and finds nothing to
  // install.
  check(*updater);
  t.pump();
  EXPECT_EQ(updater->state(), UpdateState::none);
  EXPECT_TRUE(t.exists(By::text("Up to date")));
  // Only the start is compared, because the time after it depends on when the test runs.
  EXPECT_TRUE(t.exists(By::textContaining("Last checked: Today, ")));

  // Offered with automatic updates off.
  base::runSync(settings_->setAutoUpdate(false));
  // The package is 20,000 bytes and the service stops after 8,000, so the download halts at 8,000
  // / 20,000 = 40 % and the card can be examined in that state. With automatic updates off, the
  // check itself stops at the offer.
  service_.offerPackage(signingKey(), "1.0.0", "1.1.0", std::string(20'000, 'p'), 8'000);
  check(*updater);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("v1.1.0 available")));
  EXPECT_TRUE(t.exists(By::textContaining("Automatic updates are off. Last checked: Today, ")));
  EXPECT_FALSE(t.exists(By::label("Check for updates")));

  // Downloading (the service stalls at 40 %): no button at all.
  t.tap(By::label("Update now"));
  ASSERT_TRUE(base::runUntil([&] { return updater->percent() == 40; }, std::chrono::seconds(30)));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Downloading")));
  EXPECT_TRUE(t.exists(By::text("Downloading v1.1.0… 40%")));
  EXPECT_TRUE(t.all(By::type<kit::KitButton>()).empty());
  t.savePng("updates_card_downloading.png");
  // Ends the stalled download, which would otherwise still be running when the test leaves.
  updater->dispose();
  EXPECT_TRUE(base::runUntil([&] { return updater->state() == UpdateState::error; }, std::chrono::seconds(10)));
}

TEST_F(UpdatesPageTest, AReadyUpdateAsksForARestartAndANarrowCardPutsTheButtonBelow) {
  service_.offerPackage(signingKey(), "1.0.0", "1.1.0", "the new program");
  auto updater = make();
  check(*updater);
  ASSERT_EQ(updater->state(), UpdateState::downloaded);
  int quits = 0;
  // Stands in for leaving the program: it counts the calls and returns a task that is already
  // done, so the test itself goes on.
  updater->quit = [&] {
    ++quits;
    return base::completed();
  };
  view::Tester t(under(updater, view::Box{.width = 640, .child = UpdateStatusCard{}}), {.size = {700, 200}});
  EXPECT_TRUE(t.exists(By::text("v1.1.0 ready")));
  EXPECT_TRUE(t.exists(By::text("Restart to install it. Your password is needed.")));
  const auto text = t.rectOf(By::text("Restart to install it. Your password is needed."));
  auto button = t.rectOf(By::label("Restart to update"));
  // At 640 wide the button begins to the right of where the text ends.
  EXPECT_GE(button.x, text.x + text.width);
  t.savePng("updates_card_ready.png");

  t.setRoot(under(updater, view::Box{.width = 380, .child = UpdateStatusCard{}}));
  t.pump();
  button = t.rectOf(By::label("Restart to update"));
  // At 380 wide the button starts at least 10 pixels below the top of the line, so it is no longer
  // beside it, and its left edge lines up with the version text.
  EXPECT_GE(button.y, t.rectOf(By::text("Restart to install it. Your password is needed.")).y + 10);
  EXPECT_NEAR(button.x, t.rectOf(By::text("1.0.0")).x, 1);
  // The restart is the card's one stop, so the Return that follows can press nothing else.
  EXPECT_EQ(t.tabCycle(), std::vector<std::string>{"Restart to update"});
  t.key("Return");
  // The result is not checked here, as the next line reports a missing or repeated call with its
  // count.
  base::runUntil([&] { return quits == 1; }, std::chrono::seconds(5));
  EXPECT_EQ(quits, 1);
}

TEST_F(UpdatesPageTest, ReleaseNotesComeFromTheServiceWhileAnUpdateIsOffered) {
  // Keeps the update at `available`; with automatic updates on, the check would go on to download
  // it.
  base::runSync(settings_->setAutoUpdate(false));
  service_.offerPackage(signingKey(), "1.0.0", "1.2.0", "x");
  const auto note = [](std::string type, std::string title) {
    return base::Json{{"type", std::move(type)}, {"title", std::move(title)}};
  };
  // The releases are deliberately out of order, and so are the types within 1.2.0 (fix, feature,
  // breaking), so the order on the page has to come from the panel and not from the service's
  // list.
  service_.answer(
      "/changelog",
      support::Answer{
          .body = base::json::dump(base::Json{
              {"versions",
               {{{"version", "1.0.0"}, {"date", "2025-01-10"}, {"notes", {note("fix", "Gaps")}}},
                {{"version", "1.2.0"},
                 {"date", "2025-03-05"},
                 {"notes",
                  {note("fix", "Seek"), note("feature", "Mini player"),
                   base::Json{{"type", "breaking"}, {"title", "Old queues"}, {"body", "One.\n\n- a\n- b"}}}}},
                {{"version", "1.1.5"}, {"date", "2025-02-01"}, {"notes", base::Json::array()}},
                {{"version", "0.9.0"}, {"date", "2024-12-01"}, {"notes", {note("improvement", "Start")}}}}}})});
  auto updater = make();
  check(*updater);
  ASSERT_EQ(updater->state(), UpdateState::available);
  view::Tester t(under(updater, view::Box{.width = 640, .child = WhatsNewPanel{}}), {.size = {700, 700}});
  // The notes arrive over the loopback network after the panel is built, so each turn of the loop
  // pumps a frame and looks again.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return t.exists(By::text("1.2.0"));
      },
      std::chrono::seconds(30)));
  // Newest first, two of three with notes, the empty release never.
  EXPECT_TRUE(t.exists(By::text("1.0.0")));
  // Releases with notes are 1.2.0, 1.0.0 and 0.9.0. The first two are shown at once and the third
  // waits behind "Earlier versions", while 1.1.5 has an empty list and takes up no place.
  EXPECT_FALSE(t.exists(By::text("0.9.0")));
  EXPECT_FALSE(t.exists(By::text("1.1.5")));
  EXPECT_LT(t.rectOf(By::text("1.2.0")).y, t.rectOf(By::text("1.0.0")).y);
  // The running version is 1.0.0, so the newer 1.2.0 is marked as not installed and 1.0.0 as the
  // user's own.
  EXPECT_TRUE(t.exists(By::text("Not installed yet")));
  EXPECT_TRUE(t.exists(By::text("Your version")));
  // Grouped by type: heads-up first, then new, then fixed.
  EXPECT_LT(t.rectOf(By::text("Old queues")).y, t.rectOf(By::text("Mini player")).y);
  EXPECT_LT(t.rectOf(By::text("Mini player")).y, t.rectOf(By::text("Seek")).y);
  EXPECT_TRUE(t.exists(By::text("Heads up")));
  // The body's paragraph and its list items become separate texts, so "One." and "a" are each
  // found without the dash or the line breaks.
  EXPECT_TRUE(t.exists(By::text("One.")));
  EXPECT_TRUE(t.exists(By::text("a")));
  t.savePng("updates_whats_new.png");
  t.activate(By::label("Earlier versions"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("0.9.0")));
  // Nothing is left to unfold once 0.9.0 is shown, so the button goes away.
  EXPECT_FALSE(t.exists(By::label("Earlier versions")));
}

TEST_F(UpdatesPageTest, ACopyThatCannotUpdateShowsTheProgramsOwnNotes) {
  // The version has to be one that the notes built into the program contain, or the wait below
  // would run out.
  auto dev = make(false, "0.1.0");
  view::Tester t(under(dev, view::Box{.width = 640, .child = WhatsNewPanel{}}), {.size = {700, 500}});
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return t.exists(By::text("0.1.0"));
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(t.exists(By::text("Your version")));
  // The notes came without a single request to the service.
  EXPECT_TRUE(service_.asked().empty());
}

TEST(UpdatesPageRows, ThePageHoldsTheCardTheSwitchAndTheNotes) {
  const auto page = updatesPage(settings::SettingsFacts{});
  EXPECT_EQ(page.title, "Updates");
  EXPECT_TRUE(page.description.empty());
  std::vector<std::string> keys;
  // Collects the keys across the groups in page order, so the comparison below fails on a missing,
  // an extra or a moved row.
  for (const auto& row : page.rows()) keys.push_back(row.info().key);
  EXPECT_EQ(keys, (std::vector<std::string>{"updates.status", "updates.auto", "updates.news"}));
  EXPECT_EQ(page.groups.at(1).title, "What’s new");
}

}  // namespace
}  // namespace settings_pages
