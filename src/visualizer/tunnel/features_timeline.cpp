/*
 * Folds the beats listed for a span of track time into their largest strength, starting from 0.
 */
#include "visualizer/tunnel/features_timeline.hpp"

#include <algorithm>

namespace visualizer::tunnel {

double FeaturesTimeline::beat(double a, double b) const {
  double strongest = 0;
  for (const auto& [time, strength] : features->beatsBetween(a, b)) strongest = std::max(strongest, strength);
  return strongest;
}

}  // namespace visualizer::tunnel
