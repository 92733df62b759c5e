// What the tunnel view does each displayed frame, apart from the screen: it owns the scene for the view's life and
// steps it with the time since the last frame, the playing track and its analysed features, the settings, the
// artwork's colour and the level of detail the measured frame costs allow; and it turns pointer movement into
// steering. UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "view/color.hpp"
#include "view/geometry.hpp"
#include "view/mesh_canvas.hpp"
#include "visualizer/track_features.hpp"
#include "visualizer/tunnel/features_timeline.hpp"
#include "visualizer/tunnel/tunnel_scene.hpp"

namespace ui::visualizer {

/// What one tick is told about the world outside.
struct FlightInputs {
  /// The playing track's id; none without a track.
  std::optional<std::string> trackId;
  std::shared_ptr<::visualizer::TrackFeatures> features;
  /// The playback position in seconds while playing, else none.
  std::optional<double> position;
  int speed = 3;
  bool roll = true;
  /// Reduced motion.
  bool calm = false;
};

class TunnelFlight {
 public:
  explicit TunnelFlight(std::unique_ptr<::visualizer::tunnel::TunnelScene> scene);

  /// One displayed frame, `elapsed` since the ticker started; a second tick at the same moment does nothing.
  void tick(std::chrono::microseconds elapsed, const FlightInputs& in);
  /// A batch of frame costs: sets the detail the scene moves toward.
  void onTimings(std::span<const view::MeshTiming> batch);
  /// The colour the scene's hue and saturation follow; `snap` sets them at once.
  void setInk(view::Color ink, bool snap = false);
  /// Pointer movement over a view of `size`; nothing when steering is off or it moved less than a pixel.
  void pointer(view::Point position, view::Size size, bool mouse);

  ::visualizer::tunnel::TunnelScene& scene() { return *scene_; }
  double targetDetail() const { return detail_; }
  bool ticked() const { return ticked_; }
  /// The time step of the last tick, in seconds.
  double lastStep() const { return lastStep_; }
  view::Color ink() const { return ink_; }
  /// How often the scene was reset for a new track.
  int resets() const { return resets_; }

 private:
  std::unique_ptr<::visualizer::tunnel::TunnelScene> scene_;
  double detail_ = 1.0;
  std::chrono::microseconds lastTick_{0};
  bool ticked_ = false;
  double lastStep_ = 0;
  std::optional<std::string> trackId_;
  std::shared_ptr<::visualizer::TrackFeatures> features_;
  std::shared_ptr<const ::visualizer::tunnel::FeaturesTimeline> timeline_;
  view::Color ink_;
  std::optional<view::Point> lastPointer_;
  int resets_ = 0;
};

}  // namespace ui::visualizer
