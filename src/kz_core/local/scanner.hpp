// The folder scanner: brings the track rows of one library up to date with the audio files on disk, in a
// background worker with its own database connection, and reports progress to the UI thread as messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"

namespace kz::local {

class KeptRows;

/// The reader version below which a row is read again; every write stores it.
inline constexpr int kScanReaderVersion = 16;

/// A scan's only kind of message.
struct ScanProgress {
  std::int64_t found = 0;    ///< distinct audio-file paths looked at so far
  std::int64_t changed = 0;  ///< files queued for reading so far
  bool done = false;         ///< the last message of a scan
  bool rebuilding = false;   ///< sent just before the index rebuild
  std::optional<std::string> error;

  friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

/// The flag that stops a running scan. Copies share one flag; the UI thread sets it and the worker polls it before
/// each file, so it stays valid for as long as either holds a copy.
class ScanCancel {
 public:
  void cancel() const { flag_->store(1, std::memory_order_relaxed); }
  bool cancelled() const { return flag_->load(std::memory_order_relaxed) != 0; }

 private:
  std::shared_ptr<std::atomic<std::int32_t>> flag_ = std::make_shared<std::atomic<std::int32_t>>(0);
};

/// What one scan is asked to do.
struct ScanRequest {
  std::string databasePath;
  std::int64_t libraryId = 0;
  std::string folder;     ///< the library's folder, the root of the scan
  std::string artFolder;  ///< where extracted covers go; created when missing
  ScanCancel cancel;
  /// None for a full scan; a list limits the scan to these files and folders (and the reader pass).
  std::optional<std::vector<std::string>> paths;
  /// Where the rows of vanished files wait for their files, across the scans of one run; none keeps nothing.
  std::shared_ptr<KeptRows> kept;
  /// Whether a folder that lists empty while the library has rows is taken at its word, so that its rows go (and
  /// wait in `kept`). Otherwise it is taken for an unmounted share, which lists the same, and every row stays. A
  /// folder that was a mount point is never taken at its word when it lists empty, but is when it lists files.
  bool trustEmpty = false;
};

/// Starts a scan in a worker of its own and hands every message to `onProgress` on the UI thread, in order; ends
/// once the last message (`done` set) has been handed over. UI thread only.
base::Task<> scanLibrary(ScanRequest request, std::function<void(ScanProgress)> onProgress);

}  // namespace kz::local
