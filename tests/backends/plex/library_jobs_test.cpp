/*
 * Checks that acrossLibraries runs one job per library, joins the results in the order the
 * libraries were given, and reports the failure that happened first.
 */
#include "backends/plex/library_jobs.hpp"

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"

using backends::plex::acrossLibraries;

namespace {

const std::vector<kz::Library> kSections = {{"3", "Music"}, {"7", "Live"}, {"9", "Books"}};

base::Task<std::vector<std::string>> namesIn(kz::Library library) {
  co_await base::yieldToLoop();
  // Library 7 yields twice before throwing and x once, so x fails earlier although it stands
  // second in the list. That tells first in time from first in order.
  if (library.id == "7") {
    co_await base::yieldToLoop();
    throw std::runtime_error("late failure");
  }
  if (library.id == "x") throw std::runtime_error("early failure");
  co_return std::vector<std::string>{library.name + "-a", library.name + "-b"};
}

}  // namespace

TEST(LibraryJobsTest, JoinsInLibraryOrderAndFailsWithTheFirstFailure) {
  std::function<base::Task<std::vector<std::string>>(kz::Library)> job = namesIn;
  EXPECT_EQ(base::runSync(acrossLibraries<std::string>({kSections[2], kSections[0]}, job)),
            (std::vector<std::string>{"Books-a", "Books-b", "Music-a", "Music-b"}));
  EXPECT_TRUE(base::runSync(acrossLibraries<std::string>({}, job)).empty());
  try {
    base::runSync(acrossLibraries<std::string>({kSections[1], {"x", "Bad"}}, job));
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "early failure");
  }
}
