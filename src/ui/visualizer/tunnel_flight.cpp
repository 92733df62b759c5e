/*
 * Steps the tunnel scene one displayed frame at a time. Frame timings and ink changes leave
 * targets behind, and tick eases the scene's detail and colour toward them before it advances the
 * scene, so the step reads current values.
 */
#include "ui/visualizer/tunnel_flight.hpp"

#include <algorithm>
#include <cmath>

#include "ui/visualizer/tunnel_loop.hpp"

namespace ui::visualizer {

TunnelFlight::TunnelFlight(std::unique_ptr<::visualizer::tunnel::TunnelScene> scene)
    : scene_(std::move(scene)), ink_(kDefaultInk) {}

void TunnelFlight::tick(std::chrono::microseconds elapsed, const FlightInputs& in) {
  // The same frame painted again (a texture arriving, a resize) is not a new moment.
  if (ticked_ && elapsed == lastTick_) return;
  auto& s = *scene_;
  const double dt = tickStep(elapsed, lastTick_);
  lastTick_ = elapsed;
  lastStep_ = dt;
  s.detail = slewDetail(s.detail, detail_, dt);
  if (in.trackId != trackId_) {
    s.reset();
    trackId_ = in.trackId;
    ++resets_;
  }
  // Compared by pointer: the timeline is built anew when a different features object arrives, and
  // dropped when there is none.
  if (in.features != features_) {
    features_ = in.features;
    timeline_ = features_ ? std::make_shared<const ::visualizer::tunnel::FeaturesTimeline>(features_) : nullptr;
  }
  s.timeline = timeline_;
  s.speedSetting = in.speed;
  s.rollOn = in.roll;
  std::tie(s.hue, s.saturation) = easedColour(s.hue, s.saturation, ink_, dt);
  s.advance(in.position, in.calm, dt);
  // Tells a first tick at elapsed zero from a repeat, since lastTick_ also starts at zero.
  ticked_ = true;
}

void TunnelFlight::onTimings(std::span<const view::MeshTiming> batch) { detail_ = detailAfter(detail_, batch); }

void TunnelFlight::setInk(view::Color ink, bool snap) {
  ink_ = ink;
  if (!snap) return;
  const Hsl h = hslOf(Ink::of(ink.argb));
  scene_->hue = h.hue;
  // The same 0.7 floor as in easedColour, so later ticks do not drift away from the snapped
  // colour.
  scene_->saturation = std::max(h.saturation, 0.7);
}

void TunnelFlight::pointer(view::Point position, view::Size size, bool mouse) {
  if (!mouse) return;
  const auto previous = std::exchange(lastPointer_, position);
  if (previous && std::hypot(position.x - previous->x, position.y - previous->y) < 1) return;
  const auto [x, y] = pointerSteer(position, size);
  scene_->pointer(x, y);
}

}  // namespace ui::visualizer
