/*
 * Keeps a short queue of timed positions and divides the distance between its oldest and newest by
 * the time between them.
 */
#include "view/velocity.hpp"

#include <chrono>

namespace view {

void VelocityTracker::add(Point position) {
  const auto now = base::now();
  samples_.emplace_back(now, position);
  while (samples_.size() > 2 && now - samples_.front().first > kWindow) samples_.pop_front();
}

Point VelocityTracker::velocity() const {
  if (samples_.size() < 2) return {};
  const auto& [t0, p0] = samples_.front();
  const auto& [t1, p1] = samples_.back();
  // Two samples with the same time would divide by zero below.
  if (base::now() - t1 > kWindow || t1 <= t0) return {};
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  return {(p1.x - p0.x) / seconds, (p1.y - p0.y) / seconds};
}

}  // namespace view
