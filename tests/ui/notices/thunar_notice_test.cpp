// The file-manager notice over a stand-in Thunar daemon in a private home, on the test clock kept at the real wall
// time (the daemons' start times are real): the card a second after the setting changes, its lines, dismissing
// it, and the restart that makes it go or, refused, leaves the failure line.
#include "ui/notices/thunar_notice.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "entries/file_manager_entries.hpp"
#include "entries/thunar_restart.hpp"
#include "state/app_settings.hpp"
#include "support/thunar_stand_in.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::notices {
namespace {

using namespace std::chrono_literals;
using view::By;

constexpr const char* kAdds = "Thunar adds it to its menu when it restarts. Restarting closes its open windows.";
constexpr const char* kRemoves = "Thunar keeps it in its menu until it restarts. Restarting closes its open windows.";
constexpr const char* kFailed = "Thunar did not restart. It reads its menu again the next time you log in.";

/// True when a screen reader hears `line` as a live region, said as it comes and changes.
bool saidAsItChanges(view::Tester& t, const std::string& line) {
  if (!t.exists(By::label(line))) return false;
  const auto* said = t.one(By::label(line)).semantics();
  return said && said->live;
}

std::int64_t realWallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class ThunarNoticeTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_.setWallMs(realWallMs());
    settings_ = base::make<state::AppSettings>();
    base::runSync(settings_->load(base::Preferences::inMemory()));
    base::runSync(settings_->setFileManagerEntry(false));
  }

  std::shared_ptr<entries::ThunarWatch> watch(bool installed) {
    return std::make_shared<entries::ThunarWatch>(
        settings_->preferences(), installed, [home = home()](const std::string& name) -> std::optional<std::string> {
          if (name == "HOME") return home.string();
          if (name == "XDG_CONFIG_HOME") return std::nullopt;
          return entries::processEnvironment()(name);
        });
  }

  std::unique_ptr<view::Tester> tester(std::shared_ptr<entries::ThunarWatch> watch) {
    return std::make_unique<view::Tester>(
        view::ProvideService<state::AppSettings>{
            .service = settings_,
            .child = view::ProvideService<entries::ThunarWatch>{.service = std::move(watch), .child = ThunarNotice{}}},
        view::TesterOptions{.size = {420, 240}, .clock = &clock_});
  }

  std::filesystem::path home() const { return thunar_.folder() / "home"; }

  /// What the entries do when the setting changes: the file written and the change noted, at the real time.
  void writeAction(entries::ThunarWatch& watch, bool on) {
    const auto uca = home() / ".config" / "Thunar" / "uca.xml";
    base::writeFileAtomic(uca, std::string("<actions>\n") + (on ? entries::kThunarMarker : "") + "\n</actions>\n");
    clock_.setWallMs(realWallMs());
    watch.noteChange();
  }

  /// What the entries do when the setting changes, well after the daemon started: the action written, the change
  /// noted and the setting changed.
  void switchEntry(entries::ThunarWatch& watch, bool on) {
    writeAction(watch, on);
    base::runSync(settings_->setFileManagerEntry(on));
  }

  /// Moves the test clock on in short steps, its wall time kept at the real one: the daemons' start times, read
  /// against it, are real.
  void advance(view::Tester& t, base::Duration by) {
    for (base::Duration left = by; left.count() > 0; left -= 50ms) {
      t.advance(std::min<base::Duration>(left, 50ms));
      clock_.setWallMs(realWallMs());
    }
  }

  /// Lets a restart run: real time passes for the stand-in while the test clock follows it.
  bool awaitText(view::Tester& t, const std::string& text, bool shown, base::Duration step = 10ms) {
    for (int i = 0; i < 2000; ++i) {
      if (t.exists(By::text(text)) == shown) return true;
      std::this_thread::sleep_for(10ms);
      advance(t, step);
    }
    return false;
  }

  base::TestClock clock_;
  support::ThunarStandIn thunar_;
  std::shared_ptr<state::AppSettings> settings_;
};

TEST_F(ThunarNoticeTest, ShowsASecondAfterTheSettingChangesAndGoesOnceThunarRestarted) {
  thunar_.startDaemon();
  auto shared = watch(true);
  auto t = tester(shared);
  // Nothing changed yet: the first look finds nothing to say.
  advance(*t, 7500ms);
  EXPECT_FALSE(t->exists(By::key("thunar-notice")));

  std::this_thread::sleep_for(600ms);  // the daemon's start lies well before the change
  switchEntry(*shared, true);
  advance(*t, 900ms);
  EXPECT_FALSE(t->exists(By::key("thunar-notice")));
  advance(*t, 200ms);
  ASSERT_TRUE(t->exists(By::text(kAdds))) << ::testing::PrintToString(t->texts());
  EXPECT_TRUE(saidAsItChanges(*t, kAdds));
  EXPECT_TRUE(t->exists(By::text("Open with Kestrune in Thunar")));

  // Dismissed, it stays away until the setting changes again; then it tells of the removal.
  t->tap(By::label("Dismiss"));
  EXPECT_FALSE(t->exists(By::key("thunar-notice")));
  advance(*t, 2s);
  EXPECT_FALSE(t->exists(By::key("thunar-notice")));
  switchEntry(*shared, false);
  advance(*t, 1100ms);
  ASSERT_TRUE(t->exists(By::text(kRemoves)));

  // The restart: the daemon quits and starts again after the change, so nothing is behind and the card goes.
  std::this_thread::sleep_for(300ms);
  thunar_.holdQuit(true);
  t->tap(By::text("Restart Thunar"));
  advance(*t, 100ms);
  EXPECT_TRUE(t->exists(By::text("Restarting")));
  thunar_.holdQuit(false);
  ASSERT_TRUE(awaitText(*t, kRemoves, false));
  EXPECT_FALSE(t->exists(By::key("thunar-notice")));
  EXPECT_TRUE(thunar_.awaitDaemons(2));
}

TEST_F(ThunarNoticeTest, ARefusedRestartLeavesTheFailureLineWithoutTheButton) {
  thunar_.startDaemon();
  thunar_.makeStubborn();
  auto shared = watch(true);
  auto t = tester(shared);
  std::this_thread::sleep_for(600ms);
  switchEntry(*shared, true);
  advance(*t, 1100ms);
  ASSERT_TRUE(t->exists(By::text(kAdds)));
  t->tap(By::text("Restart Thunar"));
  // The daemon stays: after 6 s of waiting the restart gives up.
  ASSERT_TRUE(awaitText(*t, kFailed, true, 100ms));
  EXPECT_TRUE(saidAsItChanges(*t, kFailed));
  EXPECT_FALSE(t->exists(By::text("Restart Thunar")));
  EXPECT_FALSE(t->exists(By::text("Restarting")));
  EXPECT_EQ(thunar_.daemons().size(), 1u);
}

TEST_F(ThunarNoticeTest, ACopyThatIsNotInstalledNeverShowsIt) {
  thunar_.startDaemon();
  auto shared = watch(false);
  auto t = tester(shared);
  std::this_thread::sleep_for(600ms);
  switchEntry(*shared, true);
  advance(*t, 8s);
  EXPECT_FALSE(t->exists(By::key("thunar-notice")));
}

}  // namespace
}  // namespace ui::notices
