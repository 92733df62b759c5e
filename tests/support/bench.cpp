/*
 * Gathers timings, memory and load for benchmarks and prints them as tab-separated lines. A
 * process's figures come from text files under /proc, and one that cannot be read gives no value
 * rather than zero. HoldMeter compares its thread's clocks at each turn of a 1 ms timer and keeps
 * the largest differences. The statistics sort copies, so the caller's samples keep their order.
 */
#include "support/bench.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

namespace support {

void reportFigure(std::string_view name, double value, std::string_view unit, Better better, double target) {
  // Larger values get fewer decimals: 250.7 prints as 251, 12.34 as 12.3 and 1.234 as 1.23.
  const char* precision = value >= 100 ? "{:.0f}" : value >= 10 ? "{:.1f}" : "{:.2f}";
  const std::string shown = fmt::format(fmt::runtime(precision), value);
  fmt::print("figure\t{}\t{}\t{}\t{}\t{}\n", name, shown, unit, better == Better::lower ? "<=" : ">=", target);
  // Into a pipe, stdout would otherwise hold the line back until its buffer fills or the program
  // exits.
  std::fflush(stdout);
}

HoldMeter::HoldMeter() {
  // The path resolves to the thread that opens it, so the meter must be built on the thread it
  // measures.
  schedstat_ = std::fopen("/proc/thread-self/schedstat", "r");
  // Without a buffer, each rewind and read in `sample` asks the kernel again instead of repeating
  // old text.
  if (schedstat_) std::setvbuf(schedstat_, nullptr, _IONBF, 0);
  last_ = sample();
  timer_ = base::every(base::Duration(1), [this] {
    const auto now = sample();
    const Stretch stretch{
        .wall = now.wall - last_.wall, .running = now.running - last_.running, .ready = now.ready - last_.ready};
    // These may be two different stretches: 30 ms with 2 running is the longest, 12 ms with 11
    // running the busiest.
    if (stretch.wall > longest_.wall) longest_ = stretch;
    if (stretch.running > busiest_.running) busiest_ = stretch;
    last_ = now;
  });
}

HoldMeter::~HoldMeter() {
  if (schedstat_) std::fclose(schedstat_);
}

void HoldMeter::reset() {
  longest_ = {};
  busiest_ = {};
  // A fresh starting point keeps time from before the reset out of the next stretch.
  last_ = sample();
}

HoldMeter::Stretch HoldMeter::sample() const {
  Stretch out;
  out.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // The kernel brings the thread's own clock up to date when asked; its schedstat run time only at a switch.
  timespec ran{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ran);
  out.running = static_cast<double>(ran.tv_sec) * 1e3 + static_cast<double>(ran.tv_nsec) / 1e6;
  unsigned long long onCpu = 0;
  unsigned long long waited = 0;
  // The first number is read only to reach the second, the waiting time in nanoseconds; if this
  // fails, `ready` stays 0.
  if (schedstat_ && std::fseek(schedstat_, 0, SEEK_SET) == 0 &&
      std::fscanf(schedstat_, "%llu %llu", &onCpu, &waited) == 2)
    out.ready = static_cast<double>(waited) / 1e6;
  return out;
}

double millisecondsOf(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::optional<double> cpuMsOf(int pid) {
  std::ifstream file(fmt::format("/proc/{}/stat", pid));
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The fields after the command name, which may hold spaces, start after its closing parenthesis.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Counting starts at 3, the field right after the name, so that `i` matches the numbering of
  // proc(5).
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  // Both counts are in clock ticks: 150 + 50 ticks at 100 a second make 2000 ms.
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<Memory> memoryOf(int pid) {
  std::ifstream file(fmt::format("/proc/{}/smaps_rollup", pid));
  if (!file) return std::nullopt;
  Memory memory;
  bool read = false;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string name;
    double kilobytes = 0;
    // Skips lines whose second word is no number, such as the address range at the top.
    if (!(words >> name >> kilobytes)) continue;
    const double megabytes = kilobytes / 1024;
    if (name == "Rss:") {
      memory.resident = megabytes;
      read = true;
    } else if (name == "Pss:") {
      memory.proportional = megabytes;
    } else if (name == "Private_Clean:" || name == "Private_Dirty:") {
      memory.unshared += megabytes;
    } else if (name == "Anonymous:") {
      memory.anonymous = megabytes;
    }
  }
  if (!read) return std::nullopt;
  return memory;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value; of four, index 2 is taken.
  return values[values.size() / 2];
}

namespace {
double trueMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}
}  // namespace

double medianRise(const std::vector<double>& samples) {
  const std::size_t third = samples.size() / 3;
  if (third == 0) return 0;
  const std::vector<double> first(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(third));
  const std::vector<double> last(samples.end() - static_cast<std::ptrdiff_t>(third), samples.end());
  const double apart = static_cast<double>(samples.size() - third);
  // The middles of the two thirds lie `apart` steps from each other, so the difference is
  // stretched to the whole span. Nine samples rising by 1 each have medians 1 and 7: 6 * 8 / 6
  // gives 8.
  return (trueMedian(last) - trueMedian(first)) * static_cast<double>(samples.size() - 1) / apart;
}

std::vector<double> afterWarmUp(const std::vector<double>& samples) {
  // The division rounds down: ten samples lose two, and fewer than five lose none.
  return {samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 5), samples.end()};
}

double loadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

}  // namespace support
