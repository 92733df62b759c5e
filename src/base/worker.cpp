#include "base/worker.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace base {
namespace detail {

/// Jobs waiting for a thread; an empty function tells one thread to end.
class JobQueue {
 public:
  /// False when the queue no longer takes jobs (after a stop); the job is then not kept.
  bool push(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      if (!job) closed_ = true;
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
  }

  /// Waits for the next job; an empty one means stop.
  std::function<void()> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !jobs_.empty(); });
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  /// Takes every job not started and ends the queue with a stop.
  std::deque<std::function<void()>> close() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      for (auto& job : jobs_)
        if (job) dropped.push_back(std::move(job));
      jobs_.clear();
      jobs_.push_back(nullptr);
      closed_ = true;
    }
    ready_.notify_one();
    return dropped;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool closed_ = false;
};

namespace {

void nameThread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

void runJobs(JobQueue& queue) {
  while (auto job = queue.pop()) job();
}

// The pool's threads never end: they wait for jobs for the whole run, and the queue is never destroyed.
constexpr unsigned kMinPoolThreads = 2;
constexpr unsigned kMaxPoolThreads = 8;

JobQueue& pool() {
  static JobQueue* queue = [] {
    auto* jobs = new JobQueue;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), kMinPoolThreads, kMaxPoolThreads);
    for (unsigned i = 0; i < count; ++i) {
      std::thread([jobs] {
        nameThread("kestrune-pool");
        runJobs(*jobs);
      }).detach();
    }
    return jobs;
  }();
  return *queue;
}

}  // namespace

void submitToPool(std::function<void()> job) { pool().push(std::move(job)); }

}  // namespace detail

Worker::Worker(std::string name) : queue_(std::make_shared<detail::JobQueue>()) {
  thread_ = std::thread([queue = queue_, name = std::move(name)] {
    detail::nameThread(name);
    detail::runJobs(*queue);
  });
}

Worker::~Worker() {
  detail::requireUiThread("Worker");
  // Destroyed here, on the UI thread, so that their tasks end with Cancelled there.
  auto dropped = queue_->close();
  thread_.join();
}

void Worker::push(std::function<void()> job) {
  // A refused job is destroyed here, ending its task with Cancelled.
  queue_->push(std::move(job));
}

void Worker::stop() { queue_->push(nullptr); }

}  // namespace base
