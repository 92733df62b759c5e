// The canvas views paint on: shapes, paths, gradients, strokes with dashes, cached blurred shadows, clips,
// transforms, group opacity and desaturation. It hides the drawing library; coordinates are logical pixels.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/color.hpp"
#include "view/geometry.hpp"
#include "view/path.hpp"

struct _cairo;
struct _cairo_surface;

namespace view {

class Image;
class TextLayout;

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct Stroke {
  double width = 1;
  Color color = Color::black;
  /// Lengths of dash and gap, repeating; empty for a solid line.
  std::vector<double> dashes;
  double dashOffset = 0;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

/// A gradient; positions are in the coordinates of the rectangle it fills, as alignments (-1 to 1).
struct Gradient {
  enum class Kind { linear, radial };
  Kind kind = Kind::linear;
  Alignment from = Alignment::topCenter();
  Alignment to = Alignment::bottomCenter();
  /// For radial gradients: the centre is `from` and the radius a fraction of the shorter side.
  double radius = 0.5;
  struct Stop {
    double at;
    Color color;
    friend bool operator==(const Stop&, const Stop&) = default;
  };
  std::vector<Stop> stops;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

/// A blurred shadow under a box: `blur` is the standard deviation of the blur in pixels.
struct Shadow {
  Color color = 0x40000000;
  Point offset;
  double blur = 0;
  double spread = 0;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

enum class BlendMode { normal, screen, multiply, add };

class Canvas;

/// What a frosted backdrop last saw behind each of its pixels (at device size, in window pixels), kept by the view
/// between frames. A frame that repaints part of the backdrop blurs the page as it is, with the pixels it has just
/// painted and those kept here around them; the window's own pixels there already show the frost of an earlier
/// frame, and blurring them again darkens and smears the edges of what was repainted.
struct BackdropMemory {
  int x = 0, y = 0, width = 0, height = 0;
  double scale = 0;
  /// Premultiplied, in the window's byte order, four bytes a pixel.
  std::vector<unsigned char> pixels;
  /// One byte a pixel: 1 where `pixels` holds what the backdrop saw.
  std::vector<unsigned char> known;
};

/// Shifts the pixels of a rectangle of an image surface (in its device pixels) by (dx, dy), within the rectangle:
/// what a window already shows of a scrolled viewport, moved instead of painted again. What the move uncovers keeps
/// its old pixels until it is painted.
void movePixels(_cairo_surface* surface, int x, int y, int width, int height, int dx, int dy);

/// Paints `fn` into a new picture of `area` (in the painter's coordinates) at `scale` device pixels per pixel.
Image paintToImage(const Rect& area, double scale, const std::function<void(Canvas&)>& fn);

class Canvas {
 public:
  /// Wraps a drawing context (only the platform and the headless renderer make canvases).
  Canvas(_cairo* cr, double scale);
  ~Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void save();
  void restore();
  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void transform(const Matrix& m);
  Matrix currentTransform() const;
  /// The device scale: device pixels per logical pixel.
  double deviceScale() const { return scale_; }

  void clipRect(const Rect& r);
  void clipRounded(const Rect& r, const Radii& radii);
  void clipPath(const Path& p);
  void clipRects(const std::vector<Rect>& rects);
  /// True when nothing of `r` (in current coordinates) lies inside the clip.
  bool rejects(const Rect& r) const;
  Rect clipBounds() const;
  /// Makes the clipped area fully transparent.
  void clear();

  void fillRect(const Rect& r, Color c);
  void fillRounded(const Rect& r, const Radii& radii, Color c);
  void fillRounded(const Rect& r, const Radii& radii, const Gradient& g);
  void fillPath(const Path& p, Color c, bool evenOdd = false);
  void fillPath(const Path& p, const Gradient& g, const Rect& area);
  void strokeRounded(const Rect& r, const Radii& radii, const Stroke& s);
  void strokePath(const Path& p, const Stroke& s);
  void fillOval(const Rect& r, Color c);
  /// A blurred shadow of a rounded rectangle, drawn from a cache at the device's size. `covered`, when given, is
  /// painted over opaquely afterwards: the shadow is left out there, where it could not be seen.
  void drawShadow(const Rect& r, const Radii& radii, const Shadow& s, const std::optional<Rect>& covered = {});
  void drawImage(const Image& image, const Rect& dest, double opacity = 1);
  /// Tiles an image over `area` at its own size.
  void tileImage(const Image& image, const Rect& area, double opacity = 1, BlendMode mode = BlendMode::normal);
  void drawText(const TextLayout& text, Point origin);
  void drawText(const TextLayout& text, Point origin, Color overrideColor);

  /// Paints everything until the matching endGroup into a group, then composes it at `opacity`.
  void beginGroup();
  /// Clips to the whole pixels of the surface that `r` touches, so that a group begun after it is no larger than
  /// what it holds (a group spans the whole clip, which in a frame that repaints the window is the window) and its
  /// edges compose exactly as an unbounded group's would.
  void clipToPixelsAround(const Rect& r);
  void endGroup(double opacity = 1, BlendMode mode = BlendMode::normal);
  /// Ends a group and composes it without colour (greys), at `amount` from 0 (unchanged) to 1 (grey).
  void endGroupDesaturated(double amount, double opacity = 1);

  /// Blurs what has been painted so far within `r` (in current coordinates; axis-aligned transforms only). With
  /// `memory`, the blur reads beyond what this frame repaints from what the memory kept; false when it had to guess
  /// some of those pixels (the backdrop is new here, or moved): the caller should then repaint all of it once.
  bool blurBehind(const Rect& r, double sigma, BackdropMemory* memory = nullptr);

  _cairo* native() const { return cr_; }

 private:
  _cairo* cr_;
  double scale_;
  /// The rectangles of `clipRects`, untransformed (see `deviceBounds`): what lies between them is rejected too.
  std::vector<Rect> clipParts_;
};

}  // namespace view
