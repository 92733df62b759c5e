// A stand-in Thunar: a script named thunar (so that its processes are named thunar too) on the search path while
// it lives. As a daemon it notes its process id and waits; "--quit" ends the daemons it noted, unless it has been
// made stubborn, once it is no longer held. The test's own session bus address is set for the test and put back after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/temp_folder.hpp"

namespace support {

class ThunarStandIn {
 public:
  /// The session bus address the test runs with while the stand-in lives.
  static constexpr const char* kOwnBus = "unix:path=/run/test-own-bus";

  ThunarStandIn();
  ~ThunarStandIn();
  ThunarStandIn(const ThunarStandIn&) = delete;
  ThunarStandIn& operator=(const ThunarStandIn&) = delete;

  /// Starts a daemon, detached, with `bus` as its session bus (none: the variable unset); returns once it runs.
  pid_t startDaemon(const std::optional<std::string>& bus = std::string(kOwnBus));
  /// The daemons started so far (by the test or by a restart), in order.
  std::vector<pid_t> daemons() const;
  /// Waits (at most 5 s) until `count` daemons have been started.
  bool awaitDaemons(std::size_t count) const;
  /// From now on "--quit" ends nothing.
  void makeStubborn();
  /// While held, "--quit" waits before it ends the daemons, so that a restart can be seen in progress.
  void holdQuit(bool held);

  /// A folder of the stand-in's own for the test's files (a home).
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::filesystem::path bin_;
  std::string oldPath_;
  std::optional<std::string> oldBus_;
};

}  // namespace support
