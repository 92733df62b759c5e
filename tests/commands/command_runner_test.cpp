/*
 * Checks that a command runs only while an action is bound to its id and that action is available,
 * with counters showing which action ran.
 */
#include "commands/command_runner.hpp"

#include <gtest/gtest.h>

namespace commands {
namespace {

TEST(CommandRunner, RunsOnlyWhatIsBoundAndAvailable) {
  CommandRunner runner;
  int first = 0, second = 0;
  bool available = false;
  EXPECT_FALSE(runner.run("playback.next"));
  base::OrderedMap<std::string, CommandAction> actions;
  actions.insert_or_assign("playback.next", CommandAction{.run = [&] { ++first; }});
  // Availability is asked anew at each run, so changing the flag later takes effect without
  // binding again.
  actions.insert_or_assign("view.queue",
                           CommandAction{.run = [&] { ++first; }, .available = [&] { return available; }});
  runner.bind(actions);
  EXPECT_TRUE(runner.run("playback.next"));
  EXPECT_FALSE(runner.canRun("view.queue"));
  EXPECT_FALSE(runner.run("view.queue"));
  EXPECT_EQ(first, 1);

  base::OrderedMap<std::string, CommandAction> replacing;
  replacing.insert_or_assign("playback.next", CommandAction{.run = [&] { ++second; }});
  // Binding merges by id: playback.next gets the new action, while view.queue keeps its old one.
  runner.bind(replacing);
  available = true;
  EXPECT_TRUE(runner.run("playback.next"));
  EXPECT_TRUE(runner.run("view.queue"));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);

  runner.unbind({"playback.next", "never.bound"});
  EXPECT_FALSE(runner.run("playback.next"));
  EXPECT_TRUE(runner.canRun("view.queue"));
}

}  // namespace
}  // namespace commands
