// What the scene reads of the playing track: low-band presence with its cache, quiet stretches, the low-band volume,
// beat search; and the geometry questions that depend on it.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "visualizer/tunnel/tunnel_patterns.hpp"
#include "visualizer/tunnel/tunnel_scene.hpp"

namespace visualizer::tunnel {
namespace {

double lowBands(const FeaturesTimeline& timeline, double t) {
  return (timeline.band(0, t) + timeline.band(1, t) + timeline.band(2, t) + timeline.band(3, t)) / 4;
}

}  // namespace

// Maps the low-band mean linearly from 0.4 to 0.75 onto 0 to 1, so 0.575 gives 0.5.
double TunnelScene::presence(const FeaturesTimeline& timeline, double t) {
  return std::clamp((lowBands(timeline, t) - 0.4) / 0.35, 0.0, 1.0);
}

// k counts steps of 0.05 s. A cached value stays until it is evicted or the timeline changes, so
// presenceAround checks coverage before asking for a step.
double TunnelScene::presenceOn(std::int64_t k) {
  if (!timeline) return 0;
  if (presenceTimeline != timeline) {
    presenceCache.clear();
    presenceTimeline = timeline;
  }
  // Drops steps more than 400 (20 s) behind the track; if one is asked for again, it is simply
  // recomputed.
  if (presenceCache.size() > 3000) {
    auto keep = static_cast<std::int64_t>(std::round(trackTime() / 0.05)) - 400;
    presenceCache.erase(presenceCache.begin(), presenceCache.lower_bound(keep));
  }
  auto [it, added] = presenceCache.try_emplace(k, 0.0);
  if (added) it->second = presence(*timeline, static_cast<double>(k) * 0.05);
  return it->second;
}

// Averages up to 41 steps, one second either side of t. Uncovered steps count in neither sum nor
// divisor, and no covered step at all gives nullopt.
std::optional<double> TunnelScene::presenceAround(double t) {
  if (!timeline) return std::nullopt;
  auto k0 = static_cast<std::int64_t>(std::round(t / 0.05));
  double sum = 0;
  int count = 0;
  for (std::int64_t i = -20; i <= 20; ++i) {
    if (!timeline->covers(static_cast<double>(k0 + i) * 0.05)) continue;
    sum += presenceOn(k0 + i);
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

// Resumes at quietNext, so each quarter-second step is judged once. A stretch opens below 0.25 and
// closes above 0.5; a presence of 0.4 changes nothing, which prevents flicker.
void TunnelScene::findQuiet(double t) {
  if (!timeline) return;
  if (quietTimeline != timeline) {
    quiets.clear();
    quietTimeline = timeline;
    quietNext = 0;
    inQuiet = false;
  }
  auto lastStep = static_cast<std::int64_t>(std::ceil(t / 0.25));
  while (quietNext <= lastStep) {
    double at = static_cast<double>(quietNext) * 0.25;
    std::optional<double> p = presenceAround(at);
    // quietNext is not advanced here, so a later call retries this step.
    if (!p) break;
    if (inQuiet && *p > 0.5) {
      inQuiet = false;
      quiets.back().end = at;
    } else if (!inQuiet && *p < 0.25) {
      inQuiet = true;
      // The infinite end marks a stretch still open, and roomAt clips it to its window.
      quiets.push_back(
          {at, std::numeric_limits<double>::infinity(), mod(hash(7919 * quietNext + 31 * seed + 5), 1000) < 500});
    }
    ++quietNext;
  }
}

// Weighs the peak within 0.05 s against the mean within 0.5 s: peak 0.7 and mean 0.5 give 0.6 +
// 0.2 = 0.8.
double TunnelScene::volumeAt(double t) const {
  if (!timeline || !timeline->covers(t)) return 0;
  double peak = 0;
  for (int i = -5; i <= 5; ++i) peak = std::max(peak, lowBands(*timeline, t + i * 0.01));
  double sum = 0;
  int count = 0;
  for (int j = -10; j <= 10; ++j) {
    double x = t + j * 0.05;
    if (!timeline->covers(x)) continue;
    sum += lowBands(*timeline, x);
    ++count;
  }
  double mean = count > 0 ? sum / count : 0;
  return 0.6 * smooth((peak - 0.3) / 0.4) + 0.4 * smooth((mean - 0.3) / 0.4);
}

// Needs ascending times. A beat exactly at t counts as past, and the result is times.size() when
// none follows.
std::size_t TunnelScene::beatAfter(const std::vector<double>& times, double t) {
  return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
}

PathFrame TunnelScene::frameAhead(double seconds) { return path.frameAt(distance + seconds * speed); }

double TunnelScene::widthAt(double t) {
  if (!timeline || !synced) return 1.625;
  std::optional<double> p = presenceAround(t);
  if (!p) return 1.625;
  // Room widens the tube and presence pulls it towards 0.85: room 0.5 gives 1.85 at presence 0,
  // but 0.85 at presence 1.
  double w = 1.3 + (2.4 - 1.3) * roomAt(t);
  return w + (0.85 - w) * *p;
}

double TunnelScene::roomAt(double t) {
  if (!timeline || !synced) return 0;
  // Must run before the loop, so that stretches are known up to the window's end.
  findQuiet(t + 1.5);
  double sum = 0;
  for (const QuietStretch& quiet : quiets) {
    if (!quiet.roomy) continue;
    sum += std::max(0.0, std::min(quiet.end, t + 1.5) - std::max(quiet.start, t - 1.5));
  }
  return std::clamp(sum / 3, 0.0, 1.0);
}

double TunnelScene::tubeRadius(double x) {
  double a = (x - radiiPhase) / radiiGap - static_cast<double>(radiiFirst);
  double i = std::floor(a);
  // Both neighbouring rings must be stored to interpolate; otherwise the radius is computed
  // afresh.
  if (i >= 0 && i + 1 < static_cast<double>(ringRadii.size())) {
    auto k = static_cast<std::size_t>(i);
    return ringRadii[k] + (ringRadii[k + 1] - ringRadii[k]) * (a - i);
  }
  if (!timeline || !synced) return radiusAt(x) * 1.625;
  // Reads the width for the moment the camera reaches x at its current speed.
  return radiusAt(x) * widthAt(trackTime() + (x - distance) / speed);
}

// Relies on rings being sorted by ahead; z outside their range takes the nearest end ring's
// radius.
double TunnelScene::radiusAtZ(double z) const {
  if (rings.empty()) return 3;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    if (rings[k].ahead < z) continue;
    if (k == 0) return rings[k].radius;
    const TunnelRing& before = rings[k - 1];
    double span = rings[k].ahead - before.ahead;
    double f = span > 0 ? (z - before.ahead) / span : 1;
    return before.radius + (rings[k].radius - before.radius) * f;
  }
  return rings.back().radius;
}

}  // namespace visualizer::tunnel
