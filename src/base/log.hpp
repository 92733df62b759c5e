// The program's one debug log: fmt-formatted lines on standard error, with the secrets in URLs redacted.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/redact.hpp"

namespace base {

/// Writes one line to the log after redacting it. Safe from any thread.
void logLine(std::string_view line);

/// Logs one line, formatted with fmt: `base::log("cast: {} speakers found", count)`.
template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

/// While alive, keeps a copy of every line logged from any thread (already redacted), for tests that look for a
/// message. Captures may nest; each sees the lines logged during its own life.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  /// Whether some line contains `part`.
  bool contains(std::string_view part) const;

 private:
  friend void logLine(std::string_view line);
  void add(std::string_view line);

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace base
