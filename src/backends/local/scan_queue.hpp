// The scan queue of the local-folders source: whole scans and updates of changed paths, one library at a time in a
// background worker, and what the screens show while they run (which folder, how many files, the last error).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backends/local/source_part.hpp"
#include "base/task.hpp"
#include "kz_core/local/scanner.hpp"

namespace backends::local {

class ScanQueue : public SourcePart {
 public:
  /// One entry: none asks for a whole scan, a list for an update of those paths (an empty list for a refresh pass).
  using Entry = std::pair<std::string, std::optional<std::vector<std::string>>>;

  using SourcePart::SourcePart;

  /// Queues a scan of the library; an entry it already has takes the new paths, or becomes a whole scan.
  void enqueue(const std::string& libraryId, std::optional<std::vector<std::string>> paths);
  /// Queues a whole scan that the user asked for, unless one is running: it takes a folder that lists empty at its
  /// word and removes its rows, where the scans the source starts itself take it for an unmounted share.
  void enqueueWhole(const std::string& libraryId);
  /// Queues a whole scan of each library not being scanned so already, as the source's own scans are (a folder
  /// that lists empty keeps its rows), and runs the queue.
  base::Task<> rescanAll();
  /// Runs the queue until it is empty; a call while it runs joins that drain.
  base::Task<> run();
  /// Takes the library out of the queue and cancels its running scan, which it answers: its rows go after it.
  std::optional<base::Task<>> drop(const std::string& libraryId);
  /// Cancels the running scan for good: the source is closing.
  void stop();

  const std::vector<Entry>& queue() const { return queue_; }
  bool scanning() const { return scanning_; }
  bool updating() const { return updating_; }
  const std::optional<std::string>& scanName() const { return scanName_; }
  const std::optional<std::string>& scanLibraryId() const { return scanLibraryId_; }
  std::int64_t filesSeen() const { return filesSeen_; }
  std::int64_t filesChanged() const { return filesChanged_; }
  const std::optional<std::string>& scanError() const { return scanError_; }
  const std::map<std::string, std::string>& folderErrors() const { return folderErrors_; }
  std::int64_t contentVersion() const { return contentVersion_; }

  /// The library's last scan or sign-in failed with that text.
  void folderFailed(const std::string& libraryId, std::string text) { folderErrors_[libraryId] = std::move(text); }
  /// The library's rows are gone, and with them its error.
  void forget(const std::string& libraryId) { folderErrors_.erase(libraryId); }

 private:
  /// Runs the entries in order until none is left; a failed sign-in becomes the folder's error and the drain goes
  /// on, a failed scan ends the drain and is raised.
  base::Task<> drain();
  void onProgress(const std::string& libraryId, std::int64_t seenBefore, std::int64_t changedBefore,
                  const kz::local::ScanProgress& progress);
  void show(const std::string& libraryId, bool update);
  /// No scan is shown.
  void hide();
  void endDrain(std::int64_t countAtStart);
  std::int64_t trackCount();

  std::vector<Entry> queue_;
  std::optional<std::string> current_;
  bool whole_ = false;
  /// The running scan is one the user asked for.
  bool asked_ = false;
  /// Libraries whose queued whole scan the user asked for.
  std::set<std::string> askedFor_;
  std::optional<kz::local::ScanCancel> cancel_;
  std::optional<base::Task<>> scanResult_;
  std::optional<base::Task<>> draining_;

  // What the screens show: the scan shown now, the counts summed over the scans of the running drain, and errors.
  bool scanning_ = false;
  bool updating_ = false;
  std::optional<std::string> scanName_;
  std::optional<std::string> scanLibraryId_;
  std::int64_t filesSeen_ = 0;
  std::int64_t filesChanged_ = 0;
  std::optional<std::string> scanError_;
  std::map<std::string, std::string> folderErrors_;
  std::int64_t contentVersion_ = 0;
};

}  // namespace backends::local
