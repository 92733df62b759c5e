// Hears that a file changed on disk, by this process or another: a monitor of the file's folder (which also sees
// the file replaced, and an SQLite file's write-ahead log grow), with the changes of a short while told at once.
// UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace base {

class FileWatch {
 public:
  /// Calls `changed` on the UI thread after the file, or a file whose name begins with its name (its "-wal"),
  /// changed. Nothing is called after the watch is gone. A folder that cannot be watched is logged and never heard.
  FileWatch(const std::filesystem::path& file, std::function<void()> changed);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

 private:
  struct Monitor;
  std::unique_ptr<Monitor> monitor_;
};

}  // namespace base
