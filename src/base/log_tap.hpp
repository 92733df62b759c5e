// Follows the debug log and the task failures that no awaiter saw, for the crash reports: recent lines go with a
// report as its trail, and a failure nobody saw becomes a report of its own.
#pragma once

#include <exception>
#include <functional>
#include <string_view>

namespace base {

/// While alive, hears every line logged and every unobserved task failure. Taps may nest; each hears what happens
/// during its own life.
class LogTap {
 public:
  /// `onLine` gets each line (already redacted) on the thread that logged it, while the log is held: it must be quick
  /// and must not log. `onUnobserved` gets each failure on the thread that dropped its task, after it was logged.
  LogTap(std::function<void(std::string_view)> onLine, std::function<void(const std::exception_ptr&)> onUnobserved);
  ~LogTap();
  LogTap(const LogTap&) = delete;
  LogTap& operator=(const LogTap&) = delete;

 private:
  friend void logLine(std::string_view line);
  friend void tellTapsUnobserved(const std::exception_ptr& error);
  std::function<void(std::string_view)> onLine_;
  std::function<void(const std::exception_ptr&)> onUnobserved_;
};

/// Hands an unobserved failure to the taps; the task machinery calls it.
void tellTapsUnobserved(const std::exception_ptr& error);

}  // namespace base
