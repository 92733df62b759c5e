// The seeded generator behind the tunnel's paths, roll and junctions: the same seed gives the same draws on every
// machine, since the bits come from a fixed engine and are turned into numbers here rather than by the library's
// distributions.
#pragma once

#include <cstdint>
#include <random>

namespace visualizer::tunnel {

class TunnelRandom {
 public:
  explicit TunnelRandom(std::int64_t seed) : engine_(static_cast<std::uint64_t>(seed)) {}

  /// A uniform double in [0, 1).
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  /// A fair boolean.
  bool fair() { return (engine_() >> 63) != 0; }
  /// A uniform integer in 0 .. bound − 1 (bound at least 1).
  int below(int bound) { return static_cast<int>(uniform() * bound); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace visualizer::tunnel
