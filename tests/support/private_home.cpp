/*
 * Points the process's environment at throwaway folders, once for a whole program run and again
 * for one test at a time. Both kinds make a uniquely named folder, create the XDG subfolders in it
 * and export the variables. The per-test kind also saves the earlier values and puts them back at
 * its end, and a GoogleTest listener ties it to the start and end of a test.
 */
#include "support/private_home.hpp"

#include <memory>
#include <stdexcept>
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>

namespace support {
namespace {

std::filesystem::path makeFolder(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the real name over the six X's, so the pattern must be a writable string and is
  // the finished path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a private home folder");
  return pattern;
}

constexpr std::pair<const char*, const char*> kUserFolders[] = {
    {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}};

class HomePerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { home_ = std::make_unique<TestHome>(); }
  void OnTestEnd(const ::testing::TestInfo&) override { home_.reset(); }

 private:
  std::unique_ptr<TestHome> home_;
};

}  // namespace

PrivateHome::PrivateHome() {
  home_ = makeFolder("kestrune-test");
  for (const auto& [variable, sub] : kUserFolders) {
    std::filesystem::create_directories(home_ / sub);
    setenv(variable, (home_ / sub).c_str(), 1);
  }
  std::filesystem::create_directories(home_ / "runtime");
  // The XDG base directory rules want a runtime folder that only its owner can enter.
  std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
  setenv("TMPDIR", home_.c_str(), 1);
}

PrivateHome::~PrivateHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

TestHome::TestHome() {
  // Under TMPDIR, which the program's private home has taken.
  home_ = makeFolder("home");
  // An unset variable is saved as an empty string, which the destructor turns back into unset.
  saved_.emplace_back("HOME", getenv("HOME") ? getenv("HOME") : "");
  setenv("HOME", home_.c_str(), 1);
  for (const auto& [variable, sub] : kUserFolders) {
    saved_.emplace_back(variable, getenv(variable) ? getenv(variable) : "");
    std::filesystem::create_directories(home_ / sub);
    setenv(variable, (home_ / sub).c_str(), 1);
  }
}

TestHome::~TestHome() {
  for (const auto& [variable, value] : saved_) {
    if (value.empty())
      unsetenv(variable.c_str());
    else
      setenv(variable.c_str(), value.c_str(), 1);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

bool giveEachTestAHomeOfItsOwn() {
  // The listeners own what they are given.
  ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest);
  return true;
}

}  // namespace support
