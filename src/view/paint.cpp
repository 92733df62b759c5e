/*
 * Turns descriptions of visual effects into elements that hold one child each and act while that
 * child is painted. `rebuild` hands on the child from the current description; where there is a
 * `didUpdate`, it compares the previous description with the new one so that `paintsItself` can
 * tell whether the effect itself changed. `paint` then wraps `paintChild` in canvas state, with a
 * restore for each save. The methods that report painted areas have to agree with what `paint`
 * touches, so change them together.
 */
#include "view/paint.hpp"

#include <cmath>

#include "view/image.hpp"
#include "view/stage.hpp"
#include "view/watch.hpp"

namespace view {

namespace {

// Fades the child as a group, so that overlapping parts do not show through one another. `faded_`
// starts true and is set again by each `didUpdate`, so an update that keeps the opacity answers
// false.
class OpacityElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Opacity>().child); }
  void didUpdate(const View& previous) override {
    faded_ = previous.as<Opacity>()->opacity != description<Opacity>().opacity;
  }
  // A new opacity paints the subtree again; a new child damages itself, and a fade lays nothing out.
  bool paintsItself() const override { return faded_; }
  bool laysOut() const override { return false; }
  void paint(Canvas& canvas) override {
    // Values out of range are pulled in: 1.2 counts as 1 and paints the child directly, -0.1
    // counts as 0 and paints nothing. Only values strictly between the two pay for a group.
    const double o = std::clamp(description<Opacity>().opacity, 0.0, 1.0);
    if (!child_ || o <= 0) return;
    if (o >= 1) return paintChild(*child_, canvas);
    canvas.save();
    // The clip is set before the group begins and lifted after it ends, so the group's content
    // stays within the pixels around the visual rectangle.
    canvas.clipToPixelsAround(visualRect());
    canvas.beginGroup();
    paintChild(*child_, canvas);
    canvas.endGroup(o);
    canvas.restore();
  }

 private:
  bool faded_ = true;
};

class TransformElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Transform>().child); }
  void didUpdate(const View& previous) override {
    const Transform& was = *previous.as<Transform>();
    const Transform& now = description<Transform>();
    turned_ = was.matrix != now.matrix || was.origin != now.origin;
  }
  // Only a new matrix moves what the child paints; layout places it again and takes in where it shows now.
  bool paintsItself() const override { return turned_; }
  bool laysOut() const override { return true; }
  // Maps the child's coordinates to this element's; the rightmost factor applies first. With a 100
  // by 40 box, a centred origin (50, 20), no child offset and a scale of 2, the child's corner (0,
  // 0) goes to (-50, -20), then (-100, -40), and lands at (-50, -20). `hitTest` inverts this same
  // matrix, so a change here moves the hit area too.
  Matrix childTransform(const Element& child) const override {
    const Transform& t = description<Transform>();
    const Point o = t.origin.place(size(), {});
    const Point at{o.x + child.offset().x, o.y + child.offset().y};
    return Matrix::translation(at.x, at.y) * t.matrix * Matrix::translation(-o.x, -o.y);
  }
  Size performLayout(const Constraints& c) override {
    const Size s = SingleChildElement::performLayout(c);
    // A new matrix moves the child on screen without moving it in layout: it counts as a move, so that hover is
    // evaluated again under a pointer that stands still.
    const Transform& t = description<Transform>();
    // Compares with what the last layout used. Without a size from an earlier layout there is no
    // former place to have moved from, so nothing is noted.
    if (hasSize() && (t.matrix != matrix_ || t.origin != origin_)) ownStage().noteMoved(*this);
    matrix_ = t.matrix;
    origin_ = t.origin;
    return s;
  }
  // The child is hit where it shows, which may lie outside this element's own (untransformed) box.
  bool hitTest(HitTest& result, Point local) override {
    if (!child_ || !child_->hasSize()) return false;
    const Matrix m = childTransform(*child_);
    // A matrix without an inverse, such as a scale of 0, leaves nothing to hit. This element joins
    // the result only after its child was hit, with the point still in its own coordinates.
    if (!m.invertible() || !child_->hitTest(result, m.inverted().apply(local))) return false;
    result.add(this, local);
    return true;
  }

 private:
  // The values of the last layout, unlike `turned_`, which compares two successive descriptions.
  Matrix matrix_;
  Alignment origin_;
  bool turned_ = true;
};

class ClipElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Clip>().child); }
  bool clipsChildren() const override { return true; }
  void paint(Canvas& canvas) override {
    if (!child_) return;
    canvas.save();
    canvas.clipRounded(Rect::of({}, size()), description<Clip>().radii);
    paintChild(*child_, canvas);
    canvas.restore();
  }
  // The rounded clip alters the child's picture only near its corners, so only those squares are
  // reported, cut to `local`. Square corners give an empty list.
  std::vector<Rect> ownPaintOver(const Rect& local) const override {
    std::vector<Rect> parts;
    for (const Rect& corner : cornerSquares(Rect::of({}, size()), description<Clip>().radii))
      parts.push_back(corner.intersected(local));
    return parts;
  }
};

class DesaturateElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Desaturate>().child); }
  void paint(Canvas& canvas) override {
    if (!child_) return;
    const double amount = std::clamp(description<Desaturate>().amount, 0.0, 1.0);
    // An amount of 0 skips the group. Unlike opacity, the full amount has no shortcut, since the
    // grey is made when the group ends.
    if (amount <= 0) return paintChild(*child_, canvas);
    canvas.save();
    canvas.clipToPixelsAround(visualRect());
    canvas.beginGroup();
    paintChild(*child_, canvas);
    canvas.endGroupDesaturated(amount);
    canvas.restore();
  }
};

class BackdropBlurElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<BackdropBlur>().child); }
  void paint(Canvas& canvas) override {
    // The blur reads pixels beyond the box, so the stage is told how far: a sigma of 6 gives 6 ×
    // 1.732 = 10.4, rounded up to 11, and 3 × 11 + 1 = 34.
    const double sigma = description<BackdropBlur>().sigma;
    // Three box passes of about sigma × √3 each, and a pixel to spare.
    stage().addBackdrop(*this, 3 * std::ceil(sigma * std::sqrt(3.0)) + 1);
    // Only the part inside the window is ever painted, so only that part is remembered.
    Rect area = Rect::of({}, size());
    // The window is brought into local coordinates to be intersected with the box. Without an
    // inverse the whole box is used.
    if (const Matrix m = globalTransform(); m.invertible())
      area = area.intersected(m.inverted().apply(Rect::of({}, stage().windowSize())));
    // The blur has to come before the child, or the child would be blurred as well. A false result
    // asks for another paint of this element; `memory_` carries over from one paint to the next.
    if (!canvas.blurBehind(area, sigma, &memory_)) markNeedsPaint();
    if (child_) paintChild(*child_, canvas);
  }
  OwnPaint ownPaintWithin(const Rect& local) const override { return paintedOver(local); }

 private:
  BackdropMemory memory_;
};

// Keeps the child's picture in local coordinates, so a move by whole device pixels can reuse it.
// `paintCacheInvalid` only sets a flag; the new picture is made by the next `paint` that can use
// one.
class RepaintBoundaryElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<RepaintBoundary>().child); }
  bool paintsItself() const override { return false; }
  bool cachesPaint() const override { return true; }
  void paintCacheInvalid() override { stale_ = true; }
  void paint(Canvas& canvas) override {
    if (!child_) return;
    const double scale = canvas.deviceScale();
    const Matrix m = canvas.currentTransform();
    const Rect area = visualRect().roundedOut();
    // The picture is shown one to one: under a scale or rotation, or between device pixels, paint directly.
    const double dx = (m.x0 + area.x) * scale, dy = (m.y0 + area.y) * scale;
    // Example at a device scale of 1.5: an edge at 10 falls on 15 and may use the picture, while
    // one at 11 falls on 16.5 and is painted directly. The direct path leaves `stale_` alone, so
    // an outdated picture is still renewed later.
    const bool whole = std::abs(dx - std::round(dx)) < 0.01 && std::abs(dy - std::round(dy)) < 0.01;
    if (!m.isTranslation() || !whole || area.empty()) return SingleChildElement::paint(canvas);
    if (stale_ || !picture_ || scale_ != scale || area_ != area) {
      picture_ = render(area, scale);
      scale_ = scale;
      area_ = area;
      stale_ = false;
    }
    canvas.drawImage(picture_, area);
  }

 private:
  Image render(const Rect& area, double scale);
  Image picture_;
  Rect area_;
  double scale_ = 0;
  bool stale_ = true;
};

class CustomPaintElement final : public SingleChildElement {
 protected:
  const CustomPaint& spec() const { return description<CustomPaint>(); }
  // Runs for each new description, so the element follows the current notifier. A notification
  // only marks paint, which leaves build and layout untouched.
  void rebuild() override {
    repaint_.follow(spec().repaint.get(),
                    [this](const base::ChangeNotifier& n) { return n.listen([this] { markNeedsPaint(); }); });
    updateChild(child_, spec().child);
  }
  // A child decides the size and makes `size` irrelevant. Without one, `size` still has to yield
  // to the constraints, and with neither the element takes all the space. The intrinsic methods
  // below follow the same precedence.
  Size performLayout(const Constraints& c) override {
    if (child_) {
      const Size s = child_->layout(c);
      child_->setOffset({});
      return s;
    }
    return spec().size ? c.constrain(*spec().size) : c.biggest();
  }
  // A painting of a given size is as wide and tall as that size, so that a menu or a tip that fits its rows to
  // their content leaves room for an icon.
  double minIntrinsicWidth(double h) override {
    return child_ || !spec().size ? SingleChildElement::minIntrinsicWidth(h) : spec().size->width;
  }
  double maxIntrinsicWidth(double h) override {
    return child_ || !spec().size ? SingleChildElement::maxIntrinsicWidth(h) : spec().size->width;
  }
  double minIntrinsicHeight(double w) override {
    return child_ || !spec().size ? SingleChildElement::minIntrinsicHeight(w) : spec().size->height;
  }
  double maxIntrinsicHeight(double w) override {
    return child_ || !spec().size ? SingleChildElement::maxIntrinsicHeight(w) : spec().size->height;
  }
  OwnPaint ownPaintWithin(const Rect& local) const override {
    return spec().painter ? paintedOver(local) : OwnPaint::nothing;
  }
  std::vector<Rect> ownPaintOver(const Rect& local) const override {
    // What `foreground` paints outside the area given by `foregroundArea` is not reported here, so
    // that area has to cover all of it.
    if (!spec().foreground) return {};
    return {(spec().foregroundArea ? spec().foregroundArea(size()) : ownVisualRect()).intersected(local)};
  }
  void paint(Canvas& canvas) override {
    // Each painter gets its own save and restore, so a clip or transform it sets reaches neither
    // the child nor the foreground.
    if (spec().painter) {
      canvas.save();
      spec().painter(canvas, size());
      canvas.restore();
    }
    if (child_) paintChild(*child_, canvas);
    if (spec().foreground) {
      canvas.save();
      spec().foreground(canvas, size());
      canvas.restore();
    }
  }
  void unmount() override {
    // The watch ends before the base class unmounts, since its callback holds a bare `this`.
    repaint_.reset();
    SingleChildElement::unmount();
  }

 private:
  Watch<base::ChangeNotifier> repaint_;
};

}  // namespace

std::unique_ptr<Element> Opacity::createElement() const { return std::make_unique<OpacityElement>(); }
std::unique_ptr<Element> Transform::createElement() const { return std::make_unique<TransformElement>(); }
std::unique_ptr<Element> Clip::createElement() const { return std::make_unique<ClipElement>(); }
std::unique_ptr<Element> Desaturate::createElement() const { return std::make_unique<DesaturateElement>(); }
// Paints the child directly rather than through `paint`, which could come back here because
// `stale_` is cleared only after this returns.
Image RepaintBoundaryElement::render(const Rect& area, double scale) {
  return paintToImage(area, scale, [this](Canvas& c) {
    if (child_) paintChild(*child_, c);
  });
}

std::unique_ptr<Element> RepaintBoundary::createElement() const { return std::make_unique<RepaintBoundaryElement>(); }
std::unique_ptr<Element> BackdropBlur::createElement() const { return std::make_unique<BackdropBlurElement>(); }
std::unique_ptr<Element> CustomPaint::createElement() const { return std::make_unique<CustomPaintElement>(); }

}  // namespace view
