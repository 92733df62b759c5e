// Draws one frame of the tunnel scene as its last step left it: the backdrop, haze and fog, stars, streaks, the
// junctions' arm rings and lines, wall panels, rails and their pulses, the main rings and solids far to near, ring
// pulses, rainbow bars and specks. It only reads the scene (the path may grow to answer where it runs). UI thread.
#pragma once

#include <memory>

#include "view/geometry.hpp"
#include "view/mesh_canvas.hpp"
#include "visualizer/tunnel/tunnel_scene.hpp"

namespace ui::visualizer {

/// Paints the scene into `canvas` over `size` logical pixels; nothing at all when either side is zero or negative.
void paintTunnel(view::MeshCanvas& canvas, view::Size size, ::visualizer::tunnel::TunnelScene& scene);

/// The tunnel view's painter: it records frames of the one scene the view flies.
class TunnelPainter {
 public:
  explicit TunnelPainter(::visualizer::tunnel::TunnelScene& scene) : scene_(scene) {}
  /// One frame of `size` logical pixels at `scale` device pixels a pixel, as the scene's last step left it,
  /// recorded into the storage of a frame drawn before when there is one (`MeshRenderer::takeSpare`).
  std::shared_ptr<const view::MeshFrame> paint(view::Size size, double scale,
                                               std::shared_ptr<view::MeshFrame> spare = nullptr) const;

 private:
  ::visualizer::tunnel::TunnelScene& scene_;
};

}  // namespace ui::visualizer
