/*
 * Takes one progress tracker through a run on a test clock, counting the notices for any change
 * apart from those for starts and ends. The state carries over, so every expected count depends on
 * the calls before it.
 */
#include "core/artists_pass.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ArtistsPass, ProgressIsToldAtMostEveryQuarterSecondButStartsAndEndsAtOnce) {
  base::TestClock clock;
  core::ArtistsPass pass;
  int told = 0, startsAndEnds = 0;
  auto a = pass.listen([&] { ++told; });
  auto b = pass.startsAndEnds().listen([&] { ++startsAndEnds; });

  pass.update("s", 0, 0);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(startsAndEnds, 1);
  for (int i = 1; i <= 10; ++i) {
    pass.update("s", i * 10, 100);
    clock.advance(10ms);
  }
  EXPECT_EQ(told, 1) << "ten updates within 100 ms tell nobody";
  EXPECT_EQ(pass.of("s")->done, 100);
  // The loop moved the clock 100 ms, so 150 ms more makes 250 ms since the first notice, and the
  // next update is told.
  clock.advance(150ms);
  pass.update("s", 100, 100);
  EXPECT_EQ(told, 2);

  pass.update("s", 0, 40, true);
  EXPECT_EQ(told, 3) << "a change of kind is told at once";
  EXPECT_EQ(startsAndEnds, 1);
  pass.update("s", 5, 5, false);
  EXPECT_TRUE(pass.readsFiles("s")) << "index progress never overwrites a reading of files";
  pass.finish("s", false);
  EXPECT_EQ(pass.tags(), (std::vector<std::string>{"s"}));
  pass.finish("s", true);
  EXPECT_TRUE(pass.tags().empty());
  EXPECT_EQ(startsAndEnds, 2);
  EXPECT_EQ(told, 4);

  pass.finish("s2");
  EXPECT_EQ(startsAndEnds, 2);
  EXPECT_FALSE(pass.readsFiles("s2"));
  EXPECT_FALSE(pass.of("s2"));
}
