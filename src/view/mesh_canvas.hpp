// A canvas for pictures of many thousand coloured triangles, as a fast visualizer draws them: meshes with a colour
// on every vertex, rectangles, circles with radial gradients, and paths filled (concave ones too) or stroked with
// round caps and joins, each blended normally or additively (summed and clamped). A frame is recorded on the UI
// thread into plain device-pixel geometry, rasterised off screen by OpenGL ES on the thread the shaders share, read
// back and shown through a texture. An additive stroke or fill lights each pixel once, however its pieces overlap.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "view/canvas.hpp"
#include "view/color.hpp"
#include "view/geometry.hpp"
#include "view/path.hpp"
#include "view/texture.hpp"

namespace view {

struct GlThread;

enum class MeshBlend { over, plus };

/// A radial gradient in the coordinates it is drawn in: colour `stops` from the centre (0) to `radius` (1), the
/// last colour beyond. At most `kMaxStops` stops are used.
struct RadialPaint {
  static constexpr std::size_t kMaxStops = 8;
  Point centre;
  double radius = 1;
  std::vector<Gradient::Stop> stops;
};

/// One recorded frame, ready to rasterise: vertices in device pixels and the draws over them. Immutable once made.
struct MeshFrame {
  struct Vertex {
    float x, y;
    std::uint8_t r, g, b, a;  ///< straight, not premultiplied
  };
  enum class Kind : std::uint8_t {
    triangles,  ///< drawn as they are
    fill,       ///< a path's fan, filled where its winding is not zero, once per pixel
    cover,      ///< pieces that overlap (a stroke), their union drawn once per pixel
  };
  // Fills draw their fan twice, with the stencil, and leave it clear; a cover draws its pieces once, marking the
  // pixels it paints with a stencil value no earlier cover left.
  struct Draw {
    Kind kind = Kind::triangles;
    MeshBlend blend = MeshBlend::over;
    std::uint32_t first = 0, count = 0;            ///< the geometry: a range of `indices`
    std::uint32_t coverFirst = 0, coverCount = 0;  ///< the quad that paints a fill's or a cover's pixels
    bool gradient = false;
    /// Device pixels to the gradient's unit circle: two rows of a 2 × 3 matrix.
    float toGradient[6] = {};
    float stopColours[RadialPaint::kMaxStops][4] = {};  ///< premultiplied
    float stopAt[RadialPaint::kMaxStops] = {};
    int stopCount = 0;
    bool soft = false;
  };
  int width = 0, height = 0;  ///< device pixels
  double scale = 1;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<Draw> draws;
  /// Soft draws (see `MeshCanvas::beginSoft`) may be rasterised at 1/`softDivisor` of the picture's size.
  int softDivisor = 1;
  /// How long the frame took to record, from the canvas's making to `finish`.
  std::chrono::microseconds recordTime{0};
};

/// Where a frame's soft draws are rasterised (see `MeshCanvas::beginSoft`): the run of soft draws at the bottom of
/// the picture, and the soft draws from `firstOver` on when every draw from there is additive, go into a picture
/// 1/`softDivisor` the size; every other soft draw is drawn at full size in its place.
struct SoftPlan {
  /// The soft draws at the bottom: drawn smaller and scaled up, under everything else.
  std::size_t under = 0;
  /// From here every draw is additive; with `over`, its soft ones are drawn smaller and added.
  std::size_t firstOver = 0;
  bool over = false;
  /// Every draw after the bottom's is additive, so the soft ones among them are summed into the bottom's picture
  /// and one picture is scaled up: a pass over every pixel fewer, as sums come out the same in any order.
  bool merged = false;
  /// Every draw after the bottom's is additive (with soft ones among them or not), so the bottom's picture may as
  /// well be added last.
  bool additiveAbove = false;
};

/// The plan for `frame`, as the renderer follows it where it can make the smaller picture.
SoftPlan planSoft(const MeshFrame& frame);

class MeshCanvas {
 public:
  /// A canvas of `size` logical pixels at `scale` device pixels per logical pixel; the origin at the top left.
  MeshCanvas(Size size, double scale);
  /// Records into the storage of a frame drawn before (`MeshRenderer::takeSpare`), emptied, so that a frame like
  /// it allocates nothing more; before anything is drawn.
  void reuse(std::shared_ptr<MeshFrame> storage);

  void save();
  void restore();
  void translate(double dx, double dy);
  void rotate(double radians);
  void scale(double sx, double sy);
  Matrix currentTransform() const { return matrix_; }

  void fillRect(const Rect& r, Color c, MeshBlend blend = MeshBlend::over);
  void fillCircle(Point centre, double radius, Color c, MeshBlend blend = MeshBlend::over);
  void fillCircle(Point centre, double radius, const RadialPaint& paint, MeshBlend blend = MeshBlend::over);
  /// Fills with the non-zero winding rule; curves are flattened.
  void fillPath(const Path& p, Color c, MeshBlend blend = MeshBlend::over);
  void fillPath(const Path& p, const RadialPaint& paint, MeshBlend blend = MeshBlend::over);
  /// Fills a path that every ray from `centre` crosses once (a ring seen from its middle) as a fan from there: one
  /// pass, without the stencil.
  void fillAround(const Path& p, Point centre, const RadialPaint& paint, MeshBlend blend = MeshBlend::over);
  /// Strokes with round caps and joins; the width is scaled with the transform's mean scale.
  void strokePath(const Path& p, double width, Color c, MeshBlend blend = MeshBlend::over);
  /// A triangle list: x, y pairs, one 0xAARRGGBB (straight) colour per vertex and three indices per triangle.
  void drawTriangles(std::span<const float> xy, std::span<const std::uint32_t> argb,
                     std::span<const std::uint16_t> indices, MeshBlend blend);

  /// Draws from here to `endSoft` (or the frame's end) are soft: wide gradients and haze, blurred by nature, which
  /// lose little when rasterised at 1/`divisor` of the picture's width and height and scaled up with linear
  /// filtering. That is done for the soft draws at the bottom of the picture, before any other, and for additive
  /// soft draws when everything after the first of them is additive too (sums come out the same in any order); any
  /// other soft draw is drawn at full size in its place. A divisor of 1 keeps them all at full size.
  void beginSoft(int divisor);
  void endSoft();

  /// The frame recorded so far; the canvas is empty afterwards.
  std::shared_ptr<const MeshFrame> finish();
  /// The draws recorded so far.
  std::size_t drawCount() const { return frame_->draws.size(); }

 private:
  std::uint32_t vertex(Point device, Color c);
  void add(MeshFrame::Draw d);
  void fan(const Path& p, Color c, const RadialPaint* paint, MeshBlend blend);
  void convex(const std::vector<Point>& points, Color c, const RadialPaint* paint, MeshBlend blend);
  void stencilled(MeshFrame::Kind kind, std::uint32_t first, const RadialPaint* paint, MeshBlend blend);
  void setPaint(MeshFrame::Draw& d, const RadialPaint* paint) const;
  std::vector<std::vector<Point>> flatten(const Path& p, std::vector<bool>& closed) const;
  void disc(Point centre, double radius, Color c);

  std::shared_ptr<MeshFrame> frame_;
  Matrix matrix_;
  std::vector<Matrix> saved_;
  bool soft_ = false;
  std::chrono::steady_clock::time_point started_;
};

/// What one frame cost: recording it on the UI thread, and rasterising and reading it back.
struct MeshTiming {
  std::chrono::microseconds record{0};
  std::chrono::microseconds raster{0};
};

/// Rasterises recorded frames one after another on the shared OpenGL thread and publishes each to its texture.
class MeshRenderer : public base::Object {
 public:
  MeshRenderer();
  ~MeshRenderer() override;

  /// Rasterises `frame` and publishes it; ends with the frame's costs, or none when OpenGL is not to be had (the
  /// reason is in `problem`).
  base::Task<std::optional<MeshTiming>> render(std::shared_ptr<const MeshFrame> frame);
  const std::shared_ptr<TextureSource>& source() const { return source_; }
  /// The storage of the last frame drawn, once nothing else holds that frame, for the next recording to reuse; none
  /// otherwise. UI thread.
  std::shared_ptr<MeshFrame> takeSpare() { return std::exchange(spare_, nullptr); }
  /// Why nothing renders (empty while all is well).
  std::string problem() const;

  struct Gl;

 private:
  std::shared_ptr<TextureSource> source_;
  std::shared_ptr<MeshFrame> spare_;
  std::shared_ptr<Gl> gl_;
  std::shared_ptr<GlThread> thread_;
};

}  // namespace view
