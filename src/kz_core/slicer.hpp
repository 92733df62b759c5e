// Long loops on the UI thread in time slices: mapping, filtering, sorting and fanning out over long lists while
// input and frames still get through between the slices.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/async.hpp"
#include "base/task.hpp"
#include "base/text.hpp"
#include "kz_core/list.hpp"

namespace kz {

/// A stopwatch for one long job on the UI thread. The job asks `usedUp` after each item and, when the slice is
/// used up, awaits `pause`, which lets the loop run once and starts a new slice. Copies share one stopwatch, so a
/// slicer handed to a helper keeps timing the same job. The stopwatch is real time (not the program's replaceable
/// clock), because it measures work, not waiting.
class Slicer {
 public:
  /// How long one slice may run.
  static constexpr std::chrono::microseconds kBudget{2000};

  /// Starts the first slice now.
  explicit Slicer(std::chrono::microseconds budget = kBudget)
      : budget_(budget), start_(std::make_shared<Clock::time_point>(Clock::now())) {}

  /// Whether this slice has run its budget.
  bool usedUp() const { return Clock::now() - *start_ >= budget_; }

  /// Yields to the loop once, then starts a new slice.
  base::Task<> pause() const { return yieldAndRestart(start_); }

 private:
  using Clock = std::chrono::steady_clock;

  static base::Task<> yieldAndRestart(std::shared_ptr<Clock::time_point> start) {
    co_await base::yieldToLoop();
    *start = Clock::now();
  }

  std::chrono::microseconds budget_;
  std::shared_ptr<Clock::time_point> start_;
};

/// Lists shorter than this are mapped and filtered at once.
inline constexpr std::size_t kSliceAtOnceBelow = 200;
/// Runs of this many items are sorted before they are merged.
inline constexpr std::size_t kSortRun = 1024;
/// `eachAtOnce` starts this many actions together.
inline constexpr std::size_t kEachGroup = 150;

/// The items mapped by `fn`, in order. `fn` runs on the UI thread while the caller waits, so it may refer to the
/// caller's locals.
template <class T, class F>
base::Task<List<std::decay_t<std::invoke_result_t<F&, const T&>>>> mapInSlices(List<T> items, F fn,
                                                                               Slicer slicer = Slicer()) {
  std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> out;
  out.reserve(items.size());
  const bool slices = items.size() >= kSliceAtOnceBelow;
  for (const auto& item : items) {
    out.push_back(fn(item));
    if (slices && slicer.usedUp()) co_await slicer.pause();
  }
  co_return out;
}

/// The items that pass `test`, in order.
template <class T, class F>
base::Task<List<T>> whereInSlices(List<T> items, F test, Slicer slicer = Slicer()) {
  std::vector<T> out;
  const bool slices = items.size() >= kSliceAtOnceBelow;
  for (const auto& item : items) {
    if (test(item)) out.push_back(item);
    if (slices && slicer.usedUp()) co_await slicer.pause();
  }
  co_return out;
}

namespace detail {

/// A stable merge sort of the positions 0..n-1 by `less` over positions: runs of `kSortRun` sorted first, then
/// merged pairwise, pausing whenever the slice is used up.
template <class Less>
base::Task<std::vector<std::size_t>> sortedPositions(std::size_t n, Less less, Slicer slicer) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t(0));
  // Ties fall back to the position, which keeps equal items in their input order.
  auto stable = [&](std::size_t a, std::size_t b) { return less(a, b) || (!less(b, a) && a < b); };
  for (std::size_t from = 0; from < n; from += kSortRun) {
    std::sort(order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(std::min(n, from + kSortRun)),
              stable);
    if (slicer.usedUp()) co_await slicer.pause();
  }
  std::vector<std::size_t> merged(n);
  for (std::size_t width = kSortRun; width < n; width *= 2) {
    for (std::size_t from = 0; from < n; from += 2 * width) {
      const std::size_t middle = std::min(n, from + width), end = std::min(n, from + 2 * width);
      std::size_t a = from, b = middle, out = from;
      while (a < middle || b < end) {
        merged[out++] = (b >= end || (a < middle && !less(order[b], order[a]))) ? order[a++] : order[b++];
        if (slicer.usedUp()) co_await slicer.pause();
      }
    }
    order.swap(merged);
  }
  co_return order;
}

template <class T>
List<T> byPositions(const List<T>& items, const std::vector<std::size_t>& order) {
  std::vector<T> out;
  out.reserve(order.size());
  for (auto at : order) out.push_back(items[at]);
  return out;
}

}  // namespace detail

/// A new list sorted by the texts `key` gives, in UTF-16 code-unit order; stable. The keys are computed first.
template <class T, class F>
base::Task<List<T>> sortedInSlices(List<T> items, F key, Slicer slicer = Slicer()) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const auto& item : items) {
    keys.push_back(key(item));
    if (slicer.usedUp()) co_await slicer.pause();
  }
  auto order = co_await detail::sortedPositions(
      items.size(), [&](std::size_t a, std::size_t b) { return base::text::compareUtf16(keys[a], keys[b]) < 0; },
      slicer);
  co_return detail::byPositions(items, order);
}

/// A new list sorted by `compare` (negative, zero or positive, as `a` sorts before, with or after `b`); stable.
template <class T, class F>
base::Task<List<T>> sortedByInSlices(List<T> items, F compare, Slicer slicer = Slicer()) {
  auto order = co_await detail::sortedPositions(
      items.size(), [&](std::size_t a, std::size_t b) { return compare(items[a], items[b]) < 0; }, slicer);
  co_return detail::byPositions(items, order);
}

/// Whether no neighbouring pair of the list compares above 0.
template <class T, class F>
base::Task<bool> isSortedInSlices(List<T> items, F compare, Slicer slicer = Slicer()) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (compare(items[i - 1], items[i]) > 0) co_return false;
    if (slicer.usedUp()) co_await slicer.pause();
  }
  co_return true;
}

/// Runs `action` (an item → `base::Task<>`) over the list in groups of `kEachGroup` whose actions start together.
/// Each group starts before the one before it is awaited, so at most two groups are in flight. A failure ends it
/// with that failure, after the group then in flight has been awaited.
template <class T, class F>
base::Task<> eachAtOnce(List<T> items, F action, Slicer slicer = Slicer()) {
  auto start = [&](std::size_t from) {
    std::vector<base::Task<>> group;
    for (std::size_t i = from; i < std::min(items.size(), from + kEachGroup); ++i) group.push_back(action(items[i]));
    return base::allOf(std::move(group));
  };
  if (items.empty()) co_return;
  base::Task<> inFlight = start(0);
  for (std::size_t from = kEachGroup;; from += kEachGroup) {
    std::optional<base::Task<>> next;
    if (from < items.size()) next = start(from);
    std::exception_ptr failure;
    try {
      co_await std::move(inFlight);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (next) {
        try {
          co_await std::move(*next);
        } catch (...) {
        }
      }
      std::rethrow_exception(failure);
    }
    if (!next) co_return;
    inFlight = std::move(*next);
    if (slicer.usedUp()) co_await slicer.pause();
  }
}

}  // namespace kz
