/*
 * Builds a fake program folder step by step and checks which entry under lib/bundled is taken as
 * libmpv.
 */
#include "start/bundled_libmpv.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace start {
namespace {

TEST(BundledLibmpv, OnlyAFileBesideTheProgramIsTaken) {
  const auto bundle = std::filesystem::temp_directory_path() / "bundle";
  std::filesystem::remove_all(bundle);
  EXPECT_EQ(bundledLibmpv(bundle.string()), std::nullopt);
  // This is a directory despite its name, so it must not be taken; neither may the other library
  // beside it.
  std::filesystem::create_directories(bundle / "lib" / "bundled" / "libmpv.so.2");
  std::ofstream(bundle / "lib" / "bundled" / "libavcodec.so.59") << "x";
  EXPECT_EQ(bundledLibmpv(bundle.string()), std::nullopt);
  std::ofstream(bundle / "lib" / "bundled" / "libmpv.so.2.1") << "x";
  EXPECT_EQ(bundledLibmpv(bundle.string()), (bundle / "lib" / "bundled" / "libmpv.so.2.1").string());
}

}  // namespace
}  // namespace start
