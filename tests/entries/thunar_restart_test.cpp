// Telling whether a running Thunar has read the program's action, and restarting it: the readings of /proc as
// tables, and stand-in Thunar processes found, told apart by session bus, asked to quit and started again.
#include "entries/thunar_restart.hpp"

#include <algorithm>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "entries/file_manager_entries.hpp"
#include "support/thunar_stand_in.hpp"

namespace entries {
namespace {

namespace fs = std::filesystem;

TEST(ThunarReadings, ReadTheProcFilesAndTheLeeway) {
  EXPECT_TRUE(thunarBehind(10'000, {9'749}));
  EXPECT_FALSE(thunarBehind(10'000, {9'750, 10'500}));
  EXPECT_FALSE(thunarBehind(10'000, {}));

  // A command name with blanks and ")" is read from the last ")"; field 19 after it is the start in ticks.
  std::string stat = "4242 (thu nar) x) S";
  for (int i = 1; i < 19; ++i) stat += " " + std::to_string(i);
  EXPECT_EQ(processStartedAt(stat + " 250 0 0", 1'000'000), 1'002'500);
  EXPECT_EQ(processStartedAt(stat, 1'000'000), std::nullopt);
  EXPECT_EQ(processStartedAt("no parenthesis", 0), std::nullopt);
  EXPECT_EQ(processStartedAt(stat + " -5 0", 0), std::nullopt);

  EXPECT_EQ(bootTime("12345.67 999.00\n", 20'000'000), 20'000'000 - 12'345'670);
  for (const auto* bad : {"", "  ", "-3 1", "abc 1", "nan 1"}) EXPECT_EQ(bootTime(bad, 1'000), std::nullopt) << bad;
}

TEST(ThunarReadings, LeaveTheAppImagesFoldersOutOfThunarsEnvironment) {
  const auto env = launchEnv({{"APPDIR", "/tmp/.mount_K"},
                              {"APPIMAGE", "/home/u/K.AppImage"},
                              {"ARGV0", "K"},
                              {"OWD", "/home/u"},
                              {"PATH", "/tmp/.mount_K/usr/bin:/tmp/.mount_K/bin"},
                              {"LD_LIBRARY_PATH", "/tmp/.mount_K/lib::/usr/lib"},
                              {"HOME", "/home/u"}});
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"HOME", "/home/u"}, {"LD_LIBRARY_PATH", "/usr/lib"}}));
}

/// Stand-in Thunar processes, found and told apart by session bus, in a private home.
class StandInThunar : public testing::Test {
 protected:
  Environment environment() const {
    return [home = (thunar_.folder() / "home").string()](const std::string& name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      if (name == "XDG_CONFIG_HOME") return std::nullopt;
      return processEnvironment()(name);
    };
  }

  std::vector<long> ours() const {
    std::vector<long> pids;
    for (const auto& thunar : runningThunars(environment())) pids.push_back(thunar.pid);
    return pids;
  }

  std::vector<pid_t> daemons() const { return thunar_.daemons(); }

  support::ThunarStandIn thunar_;
};

TEST_F(StandInThunar, FindsThisSessionsThunarsAndTellsWhatTheyAreBehindOn) {
  thunar_.startDaemon();
  thunar_.startDaemon("unix:path=/run/someone-elses-bus");
  thunar_.startDaemon(std::nullopt);
  const auto pids = daemons();
  const auto found = ours();
  EXPECT_NE(std::find(found.begin(), found.end(), pids[0]), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), pids[1]), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), pids[2]), found.end());
  for (const auto& thunar : runningThunars(environment()))
    if (thunar.pid == pids[0]) EXPECT_TRUE(thunar.daemon);

  ThunarNote note(base::Preferences::inMemory());
  // No change noted and no action in the file: nothing, and nothing noted.
  EXPECT_EQ(thunarBehindNow(note, true, environment()), std::nullopt);
  EXPECT_EQ(note.writtenAt(), std::nullopt);
  // The action written after the daemons started: they are behind on adding it.
  const auto uca = thunarUcaPath(environment());
  base::writeFileAtomic(uca, std::string("<actions>\n") + kThunarMarker + "\n</actions>\n");
  note.note(base::wallMs() + 1'000);
  EXPECT_EQ(thunarBehindNow(note, true, environment()), ThunarBehind::adds);
  EXPECT_EQ(thunarBehindNow(note, false, environment()), std::nullopt);
  base::writeFileAtomic(uca, "<actions>\n</actions>\n");
  EXPECT_EQ(thunarBehindNow(note, true, environment()), ThunarBehind::removes);
  // A change noted before they started is one they have read.
  note.note(base::wallMs() - 60'000);
  EXPECT_EQ(thunarBehindNow(note, true, environment()), std::nullopt);
}

TEST_F(StandInThunar, RestartsTheDaemonAfterItQuitsAndGivesUpOnOneThatStays) {
  const auto first = thunar_.startDaemon();
  EXPECT_TRUE(base::runSync(restartThunar(true), base::Duration(20'000)));
  const auto after = ours();
  EXPECT_EQ(std::count(after.begin(), after.end(), first), 0);
  // Started again, as a daemon.
  ASSERT_TRUE(thunar_.awaitDaemons(2));
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(daemons()[1])));
  EXPECT_FALSE(base::runSync(restartThunar(false)));

  thunar_.makeStubborn();
  EXPECT_FALSE(base::runSync(restartThunar(true), base::Duration(20'000)));
  EXPECT_EQ(daemons().size(), 2u);
}

TEST_F(StandInThunar, OneThatQuitButIsNotYetCollectedIsNotRunning) {
  // A child named thunar that has quit, left uncollected for the moment, as a slow init leaves a quit daemon.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "thunar");
    ::_exit(0);
  }
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  const auto found = ours();
  EXPECT_EQ(std::count(found.begin(), found.end(), child), 0);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace entries
