// Telling whether a running Thunar has read the program's action, and restarting it: the readings of /proc as
// tables, and stand-in Thunar processes (a script named thunar, so that the process's name is too) found, told
// apart by session bus, asked to quit and started again.
#include "entries/thunar_restart.hpp"

#include <csignal>
#include <fstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "entries/file_manager_entries.hpp"
#include "support/temp_folder.hpp"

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

/// Stand-in Thunar processes: a script named thunar on the search path, which as a daemon notes its process id and
/// waits, and on "--quit" ends the daemons it noted (unless told to be stubborn).
class StandInThunar : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = folder_.path() / "bin";
    fs::create_directories(bin_);
    const auto script = bin_ / "thunar";
    std::ofstream(script) << "#!/bin/sh\nstate='" << folder_.path().string()
                          << "'\ncase \"$1\" in\n"
                             "  --daemon) echo $$ >> \"$state/daemons\"; while :; do sleep 0.05; done ;;\n"
                             "  --quit) [ -e \"$state/stubborn\" ] && exit 0\n"
                             "    for p in $(cat \"$state/daemons\"); do kill $p 2>/dev/null; done; exit 0 ;;\n"
                             "esac\n";
    fs::permissions(script, fs::perms(0755));
    oldPath_ = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
    const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    oldBus_ = bus != nullptr ? std::optional<std::string>(bus) : std::nullopt;
    g_setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), TRUE);
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/test-own-bus", TRUE);
  }
  void TearDown() override {
    for (const auto pid : daemons()) ::kill(pid, SIGKILL);
    g_setenv("PATH", oldPath_.c_str(), TRUE);
    if (oldBus_)
      g_setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_->c_str(), TRUE);
    else
      g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  std::vector<pid_t> daemons() const {
    std::vector<pid_t> out;
    std::ifstream file(folder_.path() / "daemons");
    for (pid_t pid = 0; file >> pid;) out.push_back(pid);
    return out;
  }

  /// Starts a daemon, detached, with `bus` as its session bus (none: the variable unset).
  void startDaemon(const std::optional<std::string>& bus) {
    std::vector<std::string> strings;
    char** own = g_get_environ();
    for (char** entry = own; entry != nullptr && *entry != nullptr; ++entry)
      if (!g_str_has_prefix(*entry, "DBUS_SESSION_BUS_ADDRESS=")) strings.emplace_back(*entry);
    g_strfreev(own);
    if (bus) strings.push_back("DBUS_SESSION_BUS_ADDRESS=" + *bus);
    std::vector<char*> env;
    for (auto& entry : strings) env.push_back(entry.data());
    env.push_back(nullptr);
    const std::string program = (bin_ / "thunar").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--daemon"), nullptr};
    const auto before = daemons().size();
    ASSERT_TRUE(g_spawn_async(nullptr, argv, env.data(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr));
    for (int i = 0; i < 500 && daemons().size() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(daemons().size(), before);
  }

  Environment environment() const {
    return [home = (folder_.path() / "home").string()](const std::string& name) -> std::optional<std::string> {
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

  support::TempFolder folder_;
  fs::path bin_;
  std::string oldPath_;
  std::optional<std::string> oldBus_;
};

TEST_F(StandInThunar, FindsThisSessionsThunarsAndTellsWhatTheyAreBehindOn) {
  startDaemon("unix:path=/run/test-own-bus");
  startDaemon("unix:path=/run/someone-elses-bus");
  startDaemon(std::nullopt);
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
  startDaemon("unix:path=/run/test-own-bus");
  const auto first = daemons().front();
  EXPECT_TRUE(base::runSync(restartThunar(true), base::Duration(20'000)));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(first)));
  // Started again, as a daemon.
  for (int i = 0; i < 500 && daemons().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(daemons().size(), 2u);
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(daemons()[1])));
  EXPECT_FALSE(base::runSync(restartThunar(false)));

  std::ofstream(folder_.path() / "stubborn") << "";
  EXPECT_FALSE(base::runSync(restartThunar(true), base::Duration(20'000)));
  EXPECT_EQ(daemons().size(), 2u);
}

}  // namespace
}  // namespace entries
