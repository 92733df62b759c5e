/*
 * Gathers pushed notices and differing polled marks in noteChange, whose two timers both end in
 * report, which tells the owner once per burst. The first mark received only sets the baseline.
 * Once disposed_ is set, each step returns early, including a check resumed after its wait.
 */
#include "kz_core/library_watcher.hpp"

#include "base/error.hpp"

namespace kz {

LibraryWatcher::LibraryWatcher(std::shared_ptr<LibraryChangeSource> source, std::function<void()> onChange,
                               std::function<void(std::exception_ptr)> onError, LibraryWatcherTimes times)
    : source_(source), onChange_(std::move(onChange)), onError_(std::move(onError)), times_(times) {}

void LibraryWatcher::start() {
  auto source = source_.lock();
  if (!source || disposed_) return;
  pushed_ = source->pushedChanges([this] { noteChange(); });
  poll_ = base::every(source->changeCheckInterval(), [this] { base::spawn(check(false)); });
  base::spawn(check(true));
}

base::Task<> LibraryWatcher::check(bool force) {
  auto source = source_.lock();
  // While an answer is outstanding, even a forced check returns at once.
  if (!source || disposed_ || asking_) co_return;
  const auto now = base::now();
  if (!force && lastAsked_ && now - *lastAsked_ < times_.checkGap) co_return;
  lastAsked_ = now;
  asking_ = true;
  std::optional<std::string> mark;
  std::exception_ptr failure;
  try {
    mark = co_await source->changeMark();
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared after success and failure alike; left set, it would block each later check.
  asking_ = false;
  if (disposed_) co_return;
  if (failure) {
    if (!base::isCancelled(failure) && onError_) {
      auto onError = onError_;
      onError(failure);
    }
    co_return;
  }
  if (!mark) co_return;
  const bool changed = mark_ && *mark_ != *mark;
  mark_ = std::move(mark);
  if (changed) noteChange();
}

void LibraryWatcher::noteChange() {
  if (disposed_) return;
  debounce_ = base::after(times_.debounce, [this] { report(); });
  // Only a burst's first change starts this timer. With the default times, notices every 2 seconds
  // keep moving the 3-second debounce, and the report comes at 60 seconds.
  if (!waiting_) {
    waiting_ = true;
    longest_ = base::after(times_.longestWait, [this] { report(); });
  }
}

void LibraryWatcher::report() {
  debounce_.cancel();
  longest_.cancel();
  waiting_ = false;
  if (disposed_ || !onChange_) return;
  auto onChange = onChange_;  // the owner may drop this watcher while it is told
  onChange();
}

void LibraryWatcher::dispose() {
  disposed_ = true;
  pushed_.reset();
  poll_.cancel();
  debounce_.cancel();
  longest_.cancel();
  waiting_ = false;
}

}  // namespace kz
