// What benchmark programs (tests/<folder>/bench_<name>.cpp) use to report their figures to scripts/bench: one line
// per figure with its name, value, unit and target.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace support {

/// Which side of the target a figure must stay on.
enum class Better { lower, higher };

/// Prints one figure for scripts/bench, which compares it with the target.
void reportFigure(std::string_view name, double value, std::string_view unit, Better better, double target);

/// The wall time `fn` takes, in milliseconds.
double millisecondsOf(const std::function<void()>& fn);

}  // namespace support
