/*
 * Checks how libmpv is found and opened, where PipeWire's socket is looked for, and that listing
 * audio devices stays silent without a PipeWire daemon. The searches take their loader or
 * environment as a function, so they run on made-up names. The other tests open the real library,
 * which stays open for the whole process.
 */
#include "player/library.hpp"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "player/mpv_api.hpp"

namespace player {
namespace {

// A loader that opens only the names in `present`.
auto loaderOf(std::vector<std::string> present, std::vector<std::string>* tried) {
  // Nothing returned means the name opened, and a text is the reason it did not. `tried` is held
  // by pointer, so the caller's vector has to outlive the loader.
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
  // A given path beats the environment's, which beats the plain names. In the third case the
  // environment's file does not open, so the search goes on and takes libmpv.so.2 ahead of
  // libmpv.so.1.
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    EXPECT_EQ(resolveLibrary(c.given, c.environment, loaderOf(c.present, &tried)), c.expected);
  }
}

TEST(ResolveLibrary, GivenPathFailsWithoutFallingBack) {
  std::vector<std::string> tried;
  EXPECT_THROW(resolveLibrary("/none/libmpv.so", "/env/libmpv.so", loaderOf({"/env/libmpv.so", "libmpv.so"}, &tried)),
               LibraryNotFound);
  // The environment's path would have opened, but a path given outright is the only one tried.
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
  // Once a library is open a later path is ignored, so a wrong one neither throws nor changes what
  // libraryPath returns.
  ensureInitialized("/a/path/that/is/not/tried/again.so");
  EXPECT_EQ(libraryPath(), path);
}

TEST(PipeWireSocket, FoundWhereLibpipewireLooks) {
  using Environment = std::map<std::string, std::string>;
  const std::pair<Environment, std::optional<std::string>> cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/pipewire-0"},
      {{{"PIPEWIRE_RUNTIME_DIR", "/pw"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/pw/pipewire-0"},
      {{{"PIPEWIRE_REMOTE", "other-1"}, {"USERPROFILE", "/home/a"}}, "/home/a/other-1"},
      {{{"PIPEWIRE_REMOTE", "/tmp/pw.sock"}}, "/tmp/pw.sock"},
      {{{"XDG_RUNTIME_DIR", ""}}, std::nullopt},
  };
  // PIPEWIRE_RUNTIME_DIR goes before XDG_RUNTIME_DIR, and USERPROFILE serves when neither is set.
  // An absolute remote needs no folder, and an empty variable counts as unset.
  for (const auto& [environment, expected] : cases) {
    const auto found = pipeWireSocket([&](const char* name) -> const char* {
      auto it = environment.find(name);
      return it == environment.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, expected);
  }
}

// Where no PipeWire daemon runs (none does for the tests' own runtime folder), listing the outputs' devices, as
// every player does, writes nothing to standard error.
TEST(EnsureInitialized, ListingDevicesWithoutAPipeWireDaemonLogsNothing) {
  // The process id keeps test processes running side by side out of each other's folder.
  const auto runtime = std::filesystem::temp_directory_path() / ("player-runtime-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::unsetenv("PIPEWIRE_RUNTIME_DIR");
  ::unsetenv("PIPEWIRE_REMOTE");
  ::unsetenv("PIPEWIRE_DEBUG");
  ensureInitialized();
  const auto log = runtime / "stderr";
  // Flushed before the switch, so that text buffered earlier does not land in the log.
  std::fflush(stderr);
  // The descriptor itself is redirected, not just the stream, because libraries may write straight
  // to descriptor 2. This copy is what restores it.
  const int saved = ::dup(2);
  std::FILE* file = std::fopen(log.c_str(), "w");
  ::dup2(::fileno(file), 2);
  const auto& api = MpvApi::get();
  mpv_handle* mpv = api.create();
  api.set_option_string(mpv, "terminal", "no");
  api.initialize(mpv);
  mpv_node devices{};
  const int read = api.get_property(mpv, "audio-device-list", MPV_FORMAT_NODE, &devices);
  // The node holds memory of libmpv's only if the read succeeded.
  if (read >= 0) api.free_node_contents(&devices);
  // Ended while standard error still goes to the log, so that messages written during shutdown are
  // caught too.
  api.terminate_destroy(mpv);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(file);
  // A listing that failed could also leave the log empty, so its success is checked first.
  EXPECT_GE(read, 0);
  std::stringstream written;
  written << std::ifstream(log).rdbuf();
  EXPECT_EQ(written.str(), "");
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace player
