// The drawing context of one tunnel frame: the camera projection with its near-plane clipping, ring outlines turned
// into screen runs and paths, the colour rule `tint`, and the glowing strokes, washes and solids the rings and solids
// are drawn with. Made at the start of each paint and dropped at its end. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ui/visualizer/line_batch.hpp"
#include "ui/visualizer/solid_meshes.hpp"
#include "ui/visualizer/tunnel_styling.hpp"
#include "view/mesh_canvas.hpp"
#include "visualizer/tunnel/tunnel_scene.hpp"

namespace ui::visualizer {

namespace tunnel = ::visualizer::tunnel;

/// A point in camera space: x to the right, y downwards, z the depth along the view.
struct CamPoint {
  double x = 0, y = 0, z = 0;
};

/// A camera-space origin and two camera-space axes.
struct Plane {
  double x = 0, y = 0, z = 0;
  double ax = 0, ay = 0, az = 0;
  double bx = 0, by = 0, bz = 0;
};

/// Runs of projected points, each a flat list x0, y0, x1, y1, …
using Runs = std::vector<std::vector<double>>;

/// The near plane of lines, outlines and arm lines.
inline constexpr double kNear = 0.2;
/// The frame's background, opaque.
inline constexpr std::uint32_t kBackground = 0xFF03030A;

/// The soft layers (haze, fog, glows, halos and washes) are rasterised at this fraction of the picture's width and
/// height and scaled up: they have no edge to see, and they are most of the pixels a frame fills.
inline constexpr int kSoftDivisor = 4;

/// The one line batch every tunnel frame draws through, made on first use.
LineBatch& sharedLines();

class TunnelFrame {
 public:
  TunnelFrame(view::MeshCanvas& canvas, tunnel::TunnelScene& scene, double width, double height);

  CamPoint camOf(const tunnel::Vec3& p) const;
  Plane planeOf(const tunnel::Vec3& origin, const tunnel::Vec3& a, const tunnel::Vec3& b) const;
  /// Writes `count` camera-space vertices (x, y, z each) of a ring polygon into out.
  void corners(const Plane& plane, double radius, double sides, double spin, double ripple, double roundness, int count,
               std::vector<double>& out) const;
  /// Clips the closed outline at the near plane and by the cut mask (negative: cut away) into runs of projected
  /// points; true when the outline stayed one closed loop.
  bool runs(const std::vector<double>& verts, int count, const std::vector<double>* cut, Runs& out) const;
  /// The runs as one path, closed when the outline stayed whole (`whole` says which); none without a run.
  std::optional<view::Path> outline(const std::vector<double>& verts, int count, const std::vector<double>* cut,
                                    bool* whole = nullptr);
  /// Appends the clipped, projected segment (four numbers), or nothing when it lies wholly behind the near plane.
  void seg(std::vector<double>& out, double x0, double y0, double z0, double x1, double y1, double z1) const;
  /// The scene's colour at `hue` and `lightness`, kept off the greens; `boost` lightens and pales it.
  Ink tint(double hue, double lightness, double boost = 0) const;

  /// A glowing stroke: a faint halo (only with glow on), a body and a bright core.
  void neon(const view::Path& path, const Ink& colour, double strength, double width, double haze = 0,
            bool pure = false, double haloScale = 1);
  /// A ring's faint inside, with a glow growing toward its edge when glow is on. A `whole` outline (closed, wholly
  /// in front) is filled in one pass from its centre.
  void wash(const view::Path& path, view::Point centre, double radius, const Ink& colour, double amount, double rim,
            bool whole = false);
  /// A mesh at a camera-space place: back faces culled, far faces first, dark fills with neon edges and a halo.
  void solid(const SolidMesh& mesh, double x, double y, double z, double size, double turnX, double turnY, double turnZ,
             double hue, double glow, double visibility, double haze);

  view::MeshCanvas& canvas;
  tunnel::TunnelScene& scene;
  const tunnel::WormholeCamera& camera;
  double width, height;
  double focal, unit;
  double glowWeight;
  bool glowOn;
  double hush;
  double lineBrightness;
  int nv;
  std::vector<double> cutMask;
  Runs runList;
  struct Entry {
    double depth;
    std::function<void()> action;
  };
  std::vector<Entry> drawList;
};

}  // namespace ui::visualizer
