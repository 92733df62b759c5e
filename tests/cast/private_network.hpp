// Every cast test and benchmark talks only to its own networks: before anything else, the program runs itself
// again in a network namespace of its own with nothing but the loopback interface, and a namespace that cannot be
// had fails the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace cast::testing {

/// Runs the program again inside a private network, unless it runs there already; returns only there.
inline bool enterPrivateNetwork() {
  const char* const kInside = "KESTRUNE_CAST_PRIVATE_NETWORK";
  if (std::getenv(kInside) != nullptr) return true;
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t at = 0; at < all.size();) {
    const auto end = all.find('\0', at);
    args.push_back(all.substr(at, end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  char self[4096] = {};
  const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0 || args.empty()) {
    std::fprintf(stderr, "cannot find the test program to run it again\n");
    std::_Exit(1);
  }
  ::setenv(kInside, "1", 1);
  std::vector<std::string> command = {"unshare", "-rn", "--", "/bin/sh", "-c", "ip link set lo up && exec \"$@\"",
                                      "sh",      self};
  command.insert(command.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execvp("unshare", argv.data());
  std::perror("cannot run the tests in a private network");
  std::_Exit(1);
}

}  // namespace cast::testing
