#include "base/clock.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include <glib.h>

#include "base/loop.hpp"

namespace base {
namespace {

// A GLib timeout on the default context. The source's callback data holds the entry strongly until GLib destroys the
// source (fired once, or cancelled), and GLib keeps that data alive while the callback runs, so a callback may drop
// the Timer that owns it.
class GlibEntry final : public detail::TimerEntry, public std::enable_shared_from_this<GlibEntry> {
 public:
  GlibEntry(bool repeats, std::function<void()> fn) : repeats_(repeats), fn_(std::move(fn)) {}
  ~GlibEntry() override {
    if (source_ != nullptr) g_source_unref(source_);
  }

  void start(Duration delay) {
    const auto ms = std::clamp<std::int64_t>(delay.count(), 0, std::numeric_limits<guint>::max());
    source_ = g_timeout_source_new(static_cast<guint>(ms));
    // GLib owns the callback data and frees it with the given function when the source is destroyed.
    g_source_set_callback(source_, &GlibEntry::fire, new std::shared_ptr<GlibEntry>(shared_from_this()),
                          [](gpointer data) { delete static_cast<std::shared_ptr<GlibEntry>*>(data); });
    g_source_attach(source_, nullptr);
  }

  void cancel() override {
    if (cancelled_) return;
    cancelled_ = true;
    g_source_destroy(source_);
  }

 private:
  static gboolean fire(gpointer data) {
    auto self = *static_cast<std::shared_ptr<GlibEntry>*>(data);
    if (self->cancelled_) return G_SOURCE_REMOVE;
    if (!self->repeats_) self->cancelled_ = true;
    detail::runGuarded(self->fn_);
    return self->cancelled_ ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  const bool repeats_;
  bool cancelled_ = false;
  GSource* source_ = nullptr;
  std::function<void()> fn_;
};

class GlibClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Duration(g_get_monotonic_time() / 1000)); }
  std::int64_t wallMs() const override { return g_get_real_time() / 1000; }
  std::shared_ptr<detail::TimerEntry> schedule(Duration delay, bool repeats, std::function<void()> fn) override {
    detail::requireUiThread("a timer");
    auto entry = std::make_shared<GlibEntry>(repeats, std::move(fn));
    entry->start(delay);
    return entry;
  }
};

Clock& glibClock() {
  static GlibClock clock;
  return clock;
}

// Replaced only by TestClock, on the UI thread; read from any thread by now() and wallMs().
std::atomic<Clock*> current{nullptr};

Clock& clock() {
  Clock* installed = current.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : glibClock();
}

constexpr Duration kMinPeriod = std::chrono::milliseconds(1);

}  // namespace

TimePoint now() { return clock().now(); }
std::int64_t wallMs() { return clock().wallMs(); }

Timer after(Duration delay, std::function<void()> fn) {
  return Timer(clock().schedule(std::max(delay, Duration::zero()), false, std::move(fn)));
}

Timer every(Duration period, std::function<void()> fn) {
  return Timer(clock().schedule(std::max(period, kMinPeriod), true, std::move(fn)));
}

void detail::afterDetached(Duration delay, std::function<void()> fn) {
  clock().schedule(std::max(delay, Duration::zero()), false, std::move(fn));
}

class TestClock::Entry final : public detail::TimerEntry {
 public:
  Entry(TimePoint due, Duration period, std::uint64_t sequence, std::function<void()> fn)
      : due(due), period(period), sequence(sequence), fn(std::move(fn)) {}
  void cancel() override { cancelled = true; }

  TimePoint due;
  const Duration period;  // zero when it fires once
  std::uint64_t sequence;
  std::function<void()> fn;
  bool cancelled = false;
};

TestClock::TestClock() : previous_(current.exchange(this)) { detail::requireUiThread("TestClock"); }

TestClock::~TestClock() {
  current.store(previous_);
  // Dropping the callbacks ends what they hold: a sleeping task's completer ends its awaiters with Cancelled.
  auto entries = std::move(entries_);
  for (auto& entry : entries) entry->cancelled = true;
  entries.clear();
  detail::runPosted();
}

TimePoint TestClock::now() const { return TimePoint(Duration(nowMs_.load())); }

std::int64_t TestClock::wallMs() const { return wallOffsetMs_.load() + nowMs_.load(); }

void TestClock::setWallMs(std::int64_t ms) { wallOffsetMs_.store(ms - nowMs_.load()); }

std::shared_ptr<detail::TimerEntry> TestClock::schedule(Duration delay, bool repeats, std::function<void()> fn) {
  detail::requireUiThread("a timer");
  auto entry = std::make_shared<Entry>(now() + delay, repeats ? delay : Duration::zero(), sequence_++, std::move(fn));
  entries_.push_back(entry);
  return entry;
}

std::shared_ptr<TestClock::Entry> TestClock::takeNextDue(TimePoint limit) {
  std::erase_if(entries_, [](const auto& entry) { return entry->cancelled; });
  auto earlier = [](const auto& a, const auto& b) {
    return std::pair(a->due, a->sequence) < std::pair(b->due, b->sequence);
  };
  auto best = std::min_element(entries_.begin(), entries_.end(), earlier);
  if (best == entries_.end() || (*best)->due > limit) return nullptr;
  auto entry = *best;
  if (entry->period == Duration::zero()) entries_.erase(best);
  return entry;
}

void TestClock::advance(Duration by) {
  detail::requireUiThread("TestClock::advance");
  const TimePoint target = now() + std::max(by, Duration::zero());
  detail::runPosted();
  while (auto entry = takeNextDue(target)) {
    nowMs_.store(entry->due.time_since_epoch().count());
    if (entry->period != Duration::zero()) {
      // A repeating timer is due again one period later, after the timers already waiting for that moment.
      entry->due += entry->period;
      entry->sequence = sequence_++;
    }
    detail::runGuarded(entry->fn);
    detail::runPosted();
  }
  nowMs_.store(target.time_since_epoch().count());
}

std::size_t TestClock::pendingTimers() const {
  return std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return !entry->cancelled; });
}

}  // namespace base
