#include "player/library.hpp"

#include <map>

#include <gtest/gtest.h>

namespace player {
namespace {

// A loader that opens only the names in `present`.
auto loaderOf(std::vector<std::string> present, std::vector<std::string>* tried) {
  return [present, tried](const std::string& name) -> std::optional<std::string> {
    tried->push_back(name);
    if (std::find(present.begin(), present.end(), name) != present.end()) return std::nullopt;
    return name + ": cannot open shared object file";
  };
}

TEST(ResolveLibrary, OrderOfCandidates) {
  struct Case {
    std::optional<std::string> given, environment;
    std::vector<std::string> present;
    std::string expected;
  };
  const Case cases[] = {
      {"/opt/libmpv.so.2", "/env/libmpv.so", {"/opt/libmpv.so.2", "/env/libmpv.so"}, "/opt/libmpv.so.2"},
      {std::nullopt, "/env/libmpv.so", {"/env/libmpv.so", "libmpv.so"}, "/env/libmpv.so"},
      {std::nullopt, "/env/missing.so", {"libmpv.so.2", "libmpv.so.1"}, "libmpv.so.2"},
      {std::nullopt, std::nullopt, {"libmpv.so.1"}, "libmpv.so.1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    EXPECT_EQ(resolveLibrary(c.given, c.environment, loaderOf(c.present, &tried)), c.expected);
  }
}

TEST(ResolveLibrary, GivenPathFailsWithoutFallingBack) {
  std::vector<std::string> tried;
  EXPECT_THROW(resolveLibrary("/none/libmpv.so", "/env/libmpv.so", loaderOf({"/env/libmpv.so", "libmpv.so"}, &tried)),
               LibraryNotFound);
  EXPECT_EQ(tried, (std::vector<std::string>{"/none/libmpv.so"}));
}

TEST(ResolveLibrary, NothingOpensNamesTheRemedy) {
  std::vector<std::string> tried;
  try {
    resolveLibrary(std::nullopt, std::nullopt, loaderOf({}, &tried));
    FAIL();
  } catch (const LibraryNotFound& error) {
    EXPECT_STREQ(error.what(), kLibraryNotFoundText);
  }
  EXPECT_EQ(tried, (std::vector<std::string>{"libmpv.so", "libmpv.so.2", "libmpv.so.1"}));
}

TEST(EnsureInitialized, KeepsThePathItOpened) {
  ensureInitialized();
  const std::string path = libraryPath();
  EXPECT_FALSE(path.empty());
  ensureInitialized("/a/path/that/is/not/tried/again.so");
  EXPECT_EQ(libraryPath(), path);
}

}  // namespace
}  // namespace player
