// What benchmark programs (tests/<folder>/bench_<name>.cpp) use to report their figures to scripts/bench: one line
// per figure with its name, value, unit and target.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/clock.hpp"

namespace support {

/// Which side of the target a figure must stay on.
enum class Better { lower, higher };

/// Prints one figure for scripts/bench, which compares it with the target.
void reportFigure(std::string_view name, double value, std::string_view unit, Better better, double target);

/// The middle value of some timings (the upper one of the two in the middle for an even count).
double median(std::vector<double> values);

/// The rise over the whole span of memory samples, from the median of their first third to that of their last third
/// (whose middles lie two thirds of the span apart), as true medians of each third.
double medianRise(const std::vector<double>& samples);

/// The samples after the first fifth, over which the caches fill up to their bounds and the allocator's arenas grow
/// to what the repeated work asks of them.
std::vector<double> afterWarmUp(const std::vector<double>& samples);

/// The machine's load average over the last minute, printed beside figures so that a slow run can be told apart.
double loadAverage();

/// The wall time `fn` takes, in milliseconds.
double millisecondsOf(const std::function<void()>& fn);

/// The processor time (user and system) a process has used so far, in ms; none once it is gone.
std::optional<double> cpuMsOf(int pid);

/// What a process holds in memory, in MB, as /proc/PID/smaps_rollup counts it.
struct Memory {
  /// Resident: every page in RAM, shared ones (libraries, fonts) whole.
  double resident = 0;
  /// Proportional: shared pages divided among the processes that map them.
  double proportional = 0;
  /// Private pages, which only this process maps: its heap, its decoded pictures and its own writes.
  double unshared = 0;
  /// Anonymous pages (heap, stacks, private maps), which back nothing on disk.
  double anonymous = 0;
};
std::optional<Memory> memoryOf(int pid);

/// The UI thread's longest stretch between two turns of a 1 ms ticker, in real milliseconds, while it lives. A
/// stretch is the thread's own running plus the time it stood ready while other processes had every core, which the
/// kernel counts apart (/proc/thread-self/schedstat), plus any time it slept past the turn; the parts are kept too.
class HoldMeter {
 public:
  struct Stretch {
    double wall = 0;
    double running = 0;
    double ready = 0;
  };

  HoldMeter();
  ~HoldMeter();
  HoldMeter(const HoldMeter&) = delete;
  HoldMeter& operator=(const HoldMeter&) = delete;

  /// The longest stretch, however it was spent.
  double longest() const { return longest_.wall; }
  /// The most the thread itself ran between two turns: the longest the program held it.
  double longestRunning() const { return busiest_.running; }
  const Stretch& longestStretch() const { return longest_; }
  const Stretch& busiestStretch() const { return busiest_; }
  void reset();

 private:
  /// Real, running and ready times so far, in milliseconds.
  Stretch sample() const;

  std::FILE* schedstat_ = nullptr;
  Stretch last_;
  Stretch longest_;
  Stretch busiest_;
  base::Timer timer_;
};

}  // namespace support
