// The tunnel painter's line accumulator: open and closed polylines, two-edged bands and single segments turned into
// screen-space triangles with a colour on every vertex, handed to the canvas in a few large meshes instead of one
// stroke per line. One batch lives for the whole run and only grows; it is empty after every `draw`. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ui/visualizer/tunnel_styling.hpp"
#include "view/mesh_canvas.hpp"

namespace ui::visualizer {

class LineBatch {
 public:
  /// A batch is sealed before it would hold more than this many vertices, so 16-bit indices reach them all.
  static constexpr int kMaxVertices = 60'000;

  LineBatch();

  /// An open polyline of `count` points (x, y pairs), one 0xAARRGGBB colour a point, with caps at both ends. Every
  /// point is moved by `scale` about the canvas origin; the width is not.
  void strip(std::span<const double> points, std::span<const std::uint32_t> colours, int count, double width,
             double scale = 1.0);
  /// A closed polyline of the first `count` points in one colour; no caps.
  void loop(std::span<const double> points, int count, double width, const Ink& colour);
  /// A band between two edges given point by point, one colour a pair.
  void ribbon(std::span<const double> inner, std::span<const double> outer, std::span<const std::uint32_t> colours,
              int count);
  /// One segment; with `round` both ends get caps.
  void line(double x0, double y0, double x1, double y1, const Ink& colour, double width, bool round = true);
  /// Draws everything collected so far with `blend` and empties the batch.
  void draw(view::MeshCanvas& canvas, view::MeshBlend blend);

  // What has been collected, for tests.
  int vertexCount() const { return vertexCount_; }
  int indexCount() const { return indexCount_; }
  std::size_t sealedCount() const { return batches_.size(); }
  std::span<const float> positions() const { return {positions_.data(), static_cast<std::size_t>(2 * vertexCount_)}; }
  std::span<const std::int32_t> vertexColours() const {
    return {vertexColours_.data(), static_cast<std::size_t>(vertexCount_)};
  }

 private:
  struct Sealed {
    std::vector<float> positions;
    std::vector<std::uint32_t> colours;
    std::vector<std::uint16_t> indices;
  };

  int v(std::uint32_t colour, double x, double y);
  void t(int a, int b, int c);
  void room(int vertices, int indices);
  void seal();
  void cap(int a, int b, std::uint32_t colour, double cx, double cy, double nx, double ny, double tx, double ty,
           double width);

  std::vector<float> positions_;
  std::vector<std::int32_t> vertexColours_;
  std::vector<std::uint16_t> indices_;
  int vertexCount_ = 0;
  int indexCount_ = 0;
  std::vector<Sealed> batches_;
};

}  // namespace ui::visualizer
