/*
 * Works through a queue of files with a bounded number of reads at once and emits their results in
 * batches. add() fills the queue and pump() starts reads while there is room; each readOne()
 * stores its result, sends or schedules a batch, and pumps again. close() ends this cycle, and
 * results that come after it are dropped.
 */
#include "core/file_tags/file_tag_runner.hpp"

#include "base/async.hpp"
#include "base/error.hpp"
#include "net/http_client.hpp"
#include "tags/ranged_read.hpp"

namespace core {
namespace {

using namespace std::chrono_literals;

constexpr base::Duration kConnectTime = 15s;
constexpr base::Duration kCloseTime = 5s;

}  // namespace

FileTagRunner::FileTagRunner(Reader reader) : reader_(std::move(reader)) {
  if (!reader_) {
    client_ = std::make_shared<net::HttpClient>(
        net::HttpClientOptions{.maxConnectionsPerHost = kReadsAtOnce, .connectTimeout = kConnectTime});
    reader_ = [client = client_](std::string uri) { return readFileTags(std::move(uri), client); };
  }
}

FileTagRunner::~FileTagRunner() = default;

void FileTagRunner::add(std::vector<FileTagJob> jobs) {
  if (closed_) return;
  for (auto& job : jobs) queue_.push_back(std::move(job));
  pump();
}

void FileTagRunner::clear() {
  if (!closed_) queue_.clear();
}

void FileTagRunner::setPaused(bool paused) {
  if (closed_ || paused == paused_) return;
  paused_ = paused;
  if (!paused_) pump();
}

void FileTagRunner::pump() {
  // A read that ends at once pumps again from inside this loop; the outer loop carries on instead.
  if (pumping_) return;
  pumping_ = true;
  while (!closed_ && !paused_ && running_ < kReadsAtOnce && !queue_.empty()) {
    auto job = std::move(queue_.front());
    queue_.pop_front();
    // Counted before the spawn, because a read that ends at once lowers the count again inside
    // that call.
    ++running_;
    base::spawn(readOne(std::move(job)));
  }
  pumping_ = false;
}

base::Task<> FileTagRunner::readOne(FileTagJob job) {
  FileTagResult result{job.trackId, {}};
  try {
    result.read = co_await reader_(job.uri);
  } catch (const std::exception& error) {
    // A throwing reader becomes a failed result, so its job is still answered.
    result.read = {std::nullopt, "Failed: " + tags::briefError(error.what())};
  }
  --running_;
  if (closed_) {
    if (running_ == 0 && idle_) idle_->complete();
    co_return;
  }
  gathered_.push_back(std::move(result));
  // Sends a full batch, or what is left once nothing runs or waits; otherwise the first result
  // waiting starts the timer and later ones share it.
  if (gathered_.size() >= kBatch || (running_ == 0 && queue_.empty())) {
    send();
  } else if (!batchTimer_) {
    batchTimer_ = base::after(kBatchDelay, [weak = weak_from_this()] {
      if (auto self = std::static_pointer_cast<FileTagRunner>(weak.lock())) self->send();
    });
  }
  pump();
}

void FileTagRunner::send() {
  batchTimer_.reset();
  if (gathered_.empty()) return;
  auto batch = std::move(gathered_);
  gathered_.clear();
  results.emit(batch);
}

base::Task<> FileTagRunner::close() {
  if (closed_) co_return;
  // Set before the cancelling, so that reads ended by it take the closed branch in readOne() and
  // emit nothing.
  closed_ = true;
  queue_.clear();
  batchTimer_.reset();
  gathered_.clear();
  if (client_) client_->cancelAll();
  // Reads may already have ended during cancelAll(); idle_ is only made when one is still to be
  // waited for.
  if (running_ == 0) co_return;
  idle_.emplace();
  try {
    co_await base::withTimeout(idle_->task(), kCloseTime);
  } catch (const base::TimeoutError&) {
    // A reader that does not end in time is left behind: its result is dropped when it comes.
  }
}

}  // namespace core
