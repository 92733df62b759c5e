// The reader of one reading run: takes jobs (a track id and its file's address), reads four files at a time by
// range requests over one HTTP client of its own, and hands the results on in batches of about 100, or at most
// 200 ms after a read ended. The exchanges run on the UI thread's loop; the tag reader runs on the worker pool.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "core/file_tags/remote_tags.hpp"

namespace core {

struct FileTagJob {
  std::string trackId;
  std::string uri;  ///< the whole file, read by byte ranges
};

struct FileTagResult {
  std::string trackId;
  FileTagsRead read;
};

/// UI thread. Owned by the reading service for one run, then closed.
class FileTagRunner : public base::Object {
 public:
  static constexpr int kReadsAtOnce = 4;
  static constexpr std::size_t kBatch = 100;
  static constexpr base::Duration kBatchDelay{200};

  /// Reads one file; the default reads by ranges over the runner's own client.
  using Reader = std::function<base::Task<FileTagsRead>(std::string uri)>;

  explicit FileTagRunner(Reader reader = {});
  ~FileTagRunner() override;

  /// The jobs join the end of the queue in their order.
  void add(std::vector<FileTagJob> jobs);
  /// Drops the queued jobs; reads already running go on and their results still come.
  void clear();
  /// No new read starts while paused; reads already running go on.
  void setPaused(bool paused);
  /// Stops everything and answers when the reads have ended (at most 5 s). Later calls of the others do nothing.
  base::Task<> close();
  bool closed() const { return closed_; }

  /// Each batch of results, in the order their reads ended.
  base::Signal<std::vector<FileTagResult>> results;

 private:
  void pump();
  base::Task<> readOne(FileTagJob job);
  void send();

  Reader reader_;
  std::shared_ptr<net::HttpClient> client_;
  std::deque<FileTagJob> queue_;
  std::vector<FileTagResult> gathered_;
  int running_ = 0;
  bool paused_ = false;
  bool closed_ = false;
  bool pumping_ = false;
  std::optional<base::Timer> batchTimer_;
  std::optional<base::Completer<>> idle_;  // completed when the last read ends after close
};

}  // namespace core
