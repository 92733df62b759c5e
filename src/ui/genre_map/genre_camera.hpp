// Between a scene and its drawing: the orbit camera and its eased motion, one frame's projection of the bodies and
// markers into the view with the hit tests on it, and the glow that lights the focused body and its neighbours.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/signal.hpp"
#include "ui/genre_map/genre_scene.hpp"
#include "view/geometry.hpp"

namespace ui::genre_map {

/// Where the map is seen from. Its operations never notify; whoever changes it notifies, and the painter repaints.
class Camera : public base::ChangeNotifier {
 public:
  double yaw = 0.7, pitch = -0.28, distance = 4.7;
  double yawTo = 0.7, pitchTo = -0.28, distanceTo = 3.1;
  double lookX = 0, lookY = 0, lookZ = 0;
  double lookXTo = 0, lookYTo = 0, lookZTo = 0;
  /// Radians a second added to `yawTo` at each step; it decays.
  double spin = 0;
  /// Animation time in seconds, for the painter's moving marks.
  double clock = 0;

  /// Eases toward the targets by `dt` seconds; true while anything still moves.
  bool step(double dt);
  /// Turns at once, target and all.
  void turn(double angle);
  /// Arrives at every target at once and stops spinning.
  void jump();
  /// Looks at a point from a distance, gliding to `distanceTo`.
  void place(double x, double y, double z, double distance, double distanceTo);
  /// Tells the listeners (the painter) that it changed.
  void changed() const { notifyListeners(); }
};

/// One frame's view of a scene: where each body and marker falls, how large its star is drawn, how deep and hazy.
class Projection {
 public:
  Projection(const Scene& scene, const Camera& camera, view::Size size, double topInset);

  /// Where a world point falls; behind the near plane none, unless `behindToo`, which answers a point far outside
  /// the view in the direction the world point lies.
  std::optional<view::Point> point(double x, double y, double z, bool behindToo = false) const;
  /// The drawn core radius of a body.
  double body(int i) const;
  bool shown(int i) const { return spriteSizes[static_cast<std::size_t>(i)] > 0; }
  /// 0 at the near plane, 1 from a little beyond it.
  double nearFade(int i) const;
  /// The nearest body whose disc holds the position.
  std::optional<int> hit(view::Point position) const;
  /// The first marker whose diamond or label holds the position.
  std::optional<int> hitMarker(const Scene& scene, view::Point position) const;
  /// The room marker `i` takes with its diamond at `at`: its label's and its hit area.
  static view::Rect markerBox(const Scene& scene, std::size_t i, view::Point at);

  std::vector<view::Point> points;
  std::vector<double> spriteSizes, depths, haze;
  std::vector<int> farToNear;
  std::vector<std::optional<view::Point>> markers;
  double focal = 0;
  view::Point centre;

 private:
  struct Mapped {
    double across, up, depth;
  };
  Mapped map(double x, double y, double z) const;
  /// Moves markers that would meet apart, between `top` and `bottom`.
  void spreadMarkers(const Scene& scene, double top, double bottom);

  double cy_, sy_, cp_, sp_, lookX_, lookY_, lookZ_, distance_;
  double width_, height_;
};

/// The fade that brightens the focused body, its neighbours and their links and dims the rest, for one scene.
class Glow {
 public:
  /// Itself, first set to rest when `scene` is not the one it follows.
  Glow& of(const std::shared_ptr<const Scene>& scene);
  /// Eases toward the targets of `focus` by `dt` seconds (none: at once); true while anything still moves.
  bool step(const std::shared_ptr<const Scene>& scene, std::optional<int> focus, std::optional<double> dt);

  const Scene* builtFor() const { return builtFor_.get(); }
  std::optional<int> focus() const { return focus_; }
  bool settled() const { return settled_; }
  std::vector<double> lit, near, focused, linkHot, linkLit;

 private:
  std::shared_ptr<const Scene> builtFor_;
  std::optional<int> focus_;
  bool settled_ = true;
};

}  // namespace ui::genre_map
