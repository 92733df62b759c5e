// The threads of this process, read from /proc, for tests that check which threads a component starts and ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace support {

/// The ids of this process's threads whose name is `name`.
inline std::set<std::string> threadsNamed(const std::string& name) {
  std::set<std::string> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) ids.insert(task.path().filename());
  }
  return ids;
}

}  // namespace support
