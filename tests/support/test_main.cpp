// The main of every test program: each run gets a fresh home with its own XDG folders, so that no test
// touches the user's files, and the folder is removed afterwards.
#include <gtest/gtest.h>

#include "support/private_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const support::PrivateHome home;
  return RUN_ALL_TESTS();
}
