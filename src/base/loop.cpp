#include "base/loop.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unistd.h>

#include <glib.h>

#include "base/error.hpp"
#include "base/log.hpp"

namespace base {
namespace {

// How long one dispatch of posted work may hold the loop before the other work of its priority gets a turn: input,
// calls on the bus and timers (frames wait until the queue is empty). At a track change 50 to 70 pieces of work come
// at once (libmpv's answers and events among them), which took 7 to 8 ms on a busy machine: with a budget of 8 ms,
// all in one dispatch.
constexpr Duration kDispatchBudget = std::chrono::milliseconds(2);

// The UI thread's context (GLib's default one), made under a C++ static guard. GLib makes its default context under
// a lock of its own that ThreadSanitizer cannot see; through this guard a worker's first post is visibly ordered after
// the context (and its wake-up descriptor) was made, on whichever thread that happened first.
GMainContext* uiContext() {
  static GMainContext* const context = g_main_context_default();
  return context;
}

// The queue of posted work. It lives for the whole process (never destroyed), so that work posted by a thread that
// outlives main() finds it.
class PostQueue {
 public:
  void push(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(fn));
    if (scheduled_) return;
    scheduled_ = true;
    attach();
  }

  std::function<void()> pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return {};
    auto fn = std::move(items_.front());
    items_.pop_front();
    return fn;
  }

 private:
  // Called with the lock held. Attaching to the default context wakes it, from whichever thread this runs on.
  void attach() {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // A posted function may run the loop itself (runSync in an entry point); the rest of the queue must still run.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_callback(source, &PostQueue::dispatch, this, nullptr);
    g_source_attach(source, uiContext());
    g_source_unref(source);
  }

  static gboolean dispatch(gpointer data) {
    auto* queue = static_cast<PostQueue*>(data);
    detail::runPosted(kDispatchBudget);
    std::lock_guard lock(queue->mutex_);
    if (queue->items_.empty()) {
      queue->scheduled_ = false;
      return G_SOURCE_REMOVE;
    }
    // The rest goes behind what became ready meanwhile. GLib runs the sources of one priority in the order they were
    // attached, so this source, kept, would run its next slice before a call on the bus that came during this one.
    queue->attach();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  bool scheduled_ = false;
};

PostQueue& postQueue() {
  static auto* queue = new PostQueue;
  return *queue;
}

// runUntil waits at most this long, however long it is asked to (it fits GLib's timeout in milliseconds).
constexpr Duration kLongestRun = std::chrono::hours(24);

/// How often `runUntil` looks at its condition again when nothing happens on the loop: a condition can change
/// without a loop event (another thread's state, a process, a test clock that the condition itself moves on).
constexpr Duration kLookAgain = std::chrono::milliseconds(10);

gboolean wakeOnly(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

void post(std::function<void()> fn) { postQueue().push(std::move(fn)); }

bool isUiThread() noexcept {
  // The main thread is the one whose thread id is the process id; known without any set-up.
  thread_local const bool main = gettid() == getpid();
  return main;
}

bool runUntil(const std::function<bool()>& done, Duration timeout) {
  detail::requireUiThread("runUntil");
  timeout = std::clamp<Duration>(timeout, Duration::zero(), kLongestRun);
  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(timeout).count();
  // A timeout source wakes the blocking iteration now and then even when nothing else happens, so that the
  // condition is looked at again and the deadline kept.
  GSource* wake = g_timeout_source_new(static_cast<guint>(std::min(timeout, kLookAgain).count()));
  g_source_set_callback(wake, wakeOnly, nullptr, nullptr);
  g_source_attach(wake, uiContext());
  bool met = done();
  while (!met && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(uiContext(), TRUE);
    met = done();
  }
  g_source_destroy(wake);
  g_source_unref(wake);
  return met;
}

namespace detail {

std::size_t runPosted(Duration budget) {
  const gint64 start = g_get_monotonic_time();
  const gint64 limit = budget == Duration::max() ? G_MAXINT64 : std::chrono::microseconds(budget).count();
  std::size_t count = 0;
  while (auto fn = postQueue().pop()) {
    runGuarded(fn);
    ++count;
    if (g_get_monotonic_time() - start >= limit) break;
  }
  return count;
}

void runGuarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    // An exception must not unwind through GLib's C frames; the loop goes on.
    log("uncaught failure on the UI thread: {}", describe(std::current_exception()));
  }
}

void requireUiThread(const char* what) noexcept {
  if (isUiThread()) return;
  std::fprintf(stderr, "%s must be used on the UI thread\n", what);
  std::abort();
}

}  // namespace detail
}  // namespace base
