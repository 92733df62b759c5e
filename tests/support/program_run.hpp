// Running a command-line program from a test on the UI thread while the loop keeps turning, so that a server the
// test holds on that thread can answer it.
#pragma once

#include <string>
#include <vector>

namespace support {

struct ProgramRun {
  /// False when the program did not start or did not end within the wait.
  bool finished = false;
  std::string out;
  std::string err;
};

/// Runs `argv` (with its standard input from the file `input`, when given) until it ends, for at most 30 s.
ProgramRun runWhileServing(const std::vector<std::string>& argv, const char* input = nullptr);

}  // namespace support
