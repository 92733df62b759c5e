// The queue across processes: a copy killed while its batch is out loses no play and, sent again, the service keeps
// each listen once; two copies on one profile send every play once between them.
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/sqlite.hpp"
#include "support/child_process.hpp"
#include "support/scrobble_stand_ins.hpp"
#include "support/temp_folder.hpp"

namespace scrobble {
namespace {

constexpr const char* kToken = "1d3f7a9e-0c2b-4e6d-8f1a-3b5c7d9e1f20";

/// One driver process, its exit status kept once it ends.
struct Driver {
  GPid pid = 0;
  int status = -1;
  bool ended = false;
};

/// Starts the driver, inside `wrapper` (a command that runs the rest of its line) when one is given.
void start(Driver& driver, const std::filesystem::path& profile, const std::string& address, int first, int count,
           std::vector<const char*> wrapper = {}) {
  const auto firstText = std::to_string(first);
  const auto countText = std::to_string(count);
  std::vector<const char*> argv = std::move(wrapper);
  for (const char* part :
       {KESTRUNE_SCROBBLE_DRIVER, profile.c_str(), address.c_str(), kToken, firstText.c_str(), countText.c_str()})
    argv.push_back(part);
  argv.push_back(nullptr);
  GError* error = nullptr;
  const bool spawned = g_spawn_async(nullptr, const_cast<char**>(argv.data()), nullptr,
                                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
                                     support::endWithTest, support::thisProcess(), &driver.pid, &error);
  ASSERT_TRUE(spawned) << (error ? error->message : "");
  g_child_watch_add(
      driver.pid,
      [](GPid pid, gint status, gpointer data) {
        auto* ended = static_cast<Driver*>(data);
        ended->status = status;
        ended->ended = true;
        g_spawn_close_pid(pid);
      },
      &driver);
}

bool exitedWell(const Driver& driver) { return WIFEXITED(driver.status) && WEXITSTATUS(driver.status) == 0; }

/// The rows of the profile's queue, and how many of them are marked as sent.
std::pair<std::int64_t, std::int64_t> rowsOf(const std::filesystem::path& profile) {
  auto db = base::Database::open(profile / "scrobbles.db", {.readOnly = true, .create = false});
  auto statement = db.prepare("SELECT count(*), coalesce(sum(marked), 0) FROM plays");
  EXPECT_TRUE(statement.step());
  return {statement.columnInt(0), statement.columnInt(1)};
}

TEST(QueueKillTest, ACopyKilledWhileItsBatchIsOutLosesNothingAndIsKeptOnce) {
  // Killed before the service took the batch, and after it took it but before its answer came back.
  for (const auto mode : {support::StandInMode::hang, support::StandInMode::keepThenHang}) {
    SCOPED_TRACE(static_cast<int>(mode));
    support::TempFolder profile;
    support::ListenBrainzStandIn service{kToken, "rosa"};
    service.setMode(mode);
    Driver killed;
    start(killed, profile.path(), service.address(), 0, 30);
    ASSERT_TRUE(base::runUntil([&] { return service.submissions() == 1; }, std::chrono::seconds(60)));
    ::kill(killed.pid, SIGKILL);
    ASSERT_TRUE(base::runUntil([&] { return killed.ended; }, std::chrono::seconds(20)));
    EXPECT_EQ(rowsOf(profile.path()), (std::pair<std::int64_t, std::int64_t>{30, 30}));

    service.setMode(support::StandInMode::normal);
    Driver again;
    start(again, profile.path(), service.address(), 0, 0);
    ASSERT_TRUE(base::runUntil([&] { return again.ended; }, std::chrono::seconds(90)));
    EXPECT_TRUE(exitedWell(again));
    EXPECT_EQ(service.listens().size(), 30u);
    EXPECT_EQ(service.imports().back(), 30u);
    EXPECT_EQ(service.duplicates(), mode == support::StandInMode::keepThenHang ? 30 : 0);
    EXPECT_EQ(rowsOf(profile.path()).first, 0);
  }
}

TEST(QueueKillTest, PlaysCountedOfflineGoInOneImportOnceTheServiceIsReached) {
  support::TempFolder profile;
  support::ListenBrainzStandIn service{kToken, "rosa"};
  // Nothing reaches this loop while the child queues, so it looks at the queue now and then.
  auto look = base::every(std::chrono::milliseconds(50), [] {});
  // A network of its own with only loopback: the service cannot be reached from there.
  Driver offline;
  start(offline, profile.path(), service.address(), 0, 30, {"unshare", "-rn"});
  ASSERT_TRUE(base::runUntil(
      [&] {
        try {
          return rowsOf(profile.path()).first == 30;
        } catch (const base::SqliteError&) {
          return false;  // not made yet
        }
      },
      std::chrono::seconds(60)));
  ::kill(offline.pid, SIGKILL);
  ASSERT_TRUE(base::runUntil([&] { return offline.ended; }, std::chrono::seconds(20)));
  EXPECT_EQ(service.submissions(), 0);

  Driver online;
  start(online, profile.path(), service.address(), 0, 0);
  ASSERT_TRUE(base::runUntil([&] { return online.ended; }, std::chrono::seconds(90)));
  EXPECT_TRUE(exitedWell(online));
  EXPECT_EQ(service.imports(), std::vector<std::size_t>{30});
  EXPECT_EQ(service.listens().size(), 30u);
}

TEST(QueueKillTest, TwoCopiesOnOneProfileSendEachPlayOnce) {
  support::TempFolder profile;
  support::ListenBrainzStandIn service{kToken, "rosa"};
  Driver a;
  Driver b;
  start(a, profile.path(), service.address(), 0, 40);
  start(b, profile.path(), service.address(), 100, 40);
  ASSERT_TRUE(base::runUntil([&] { return a.ended && b.ended; }, std::chrono::seconds(90)));
  EXPECT_TRUE(exitedWell(a));
  EXPECT_TRUE(exitedWell(b));
  EXPECT_EQ(service.listens().size(), 80u);
  EXPECT_EQ(service.duplicates(), 0);
  std::size_t sent = 0;
  for (const auto size : service.imports()) sent += size;
  EXPECT_EQ(sent, 80u);
}

}  // namespace
}  // namespace scrobble
