#include "base/product.hpp"

#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>

TEST(Product, VersionIsDotted) {
  const std::string version(base::productVersion());
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
}

TEST(TestMain, HomeIsPrivateToTheRun) {
  const std::string home = getenv("HOME");
  EXPECT_NE(home.find("kestrune-test-"), std::string::npos);
  EXPECT_EQ(std::string(getenv("XDG_DATA_HOME")), home + "/data");
}
