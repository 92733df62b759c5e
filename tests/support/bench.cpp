#include "support/bench.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace support {

void reportFigure(std::string_view name, double value, std::string_view unit, Better better, double target) {
  const char* precision = value >= 100 ? "{:.0f}" : value >= 10 ? "{:.1f}" : "{:.2f}";
  const std::string shown = fmt::format(fmt::runtime(precision), value);
  fmt::print("figure\t{}\t{}\t{}\t{}\t{}\n", name, shown, unit, better == Better::lower ? "<=" : ">=", target);
  std::fflush(stdout);
}

double millisecondsOf(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace support
