/*
 * Lays out, paints and hit-tests a decorated box, and fits a single child by folding, scaling,
 * measuring or holding a ratio. Each description creates an element that reads its settings back
 * from the description while it works. Layout has to run first: painting, the damage queries and
 * hit tests of the box derive from `shape()`, which is the laid-out size less the margin. The
 * damage queries describe what `paint` draws, so a change to one side has to be carried over to
 * the other.
 */
#include "view/box.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "view/stage.hpp"

namespace view {

// `circle` wins over both `corners` and `radius` and takes half the shorter side: a shape of 60 x
// 40 gets radii of 20.
Radii Box::radii(Size size) const {
  if (circle) return Radii::all(std::min(size.width, size.height) / 2);
  return corners ? *corners : Radii::all(radius);
}

namespace {

/// A box that paints nothing of its own (no fill, gradient, shadow, visible border or clip) only sizes and places.
bool bare(const Box& b) {
  const bool border = b.border.width > 0 && b.border.color.visible();
  return !b.gradient && !b.fill.visible() && b.shadows.empty() && !border && !b.clip;
}

class BoxElement final : public SingleChildElement {
 public:
  const Box& box() const { return description<Box>(); }

 protected:
  void rebuild() override { updateChild(child_, box().child); }
  // Both descriptions count: a box that has just lost its fill must still repaint the pixels where
  // the fill was, and one that has gained a fill must paint it.
  void didUpdate(const View& previous) override { bare_ = bare(*previous.as<Box>()) && bare(box()); }
  // Bare before and after, its update repaints nothing: the child damages itself, and a move or a new size is
  // damaged by layout.
  bool paintsItself() const override { return !bare_; }
  bool laysOut() const override { return true; }

  // A fixed width or height replaces both bounds of its axis, so `minWidth` and `maxWidth` have no
  // say once `width` is set. The parent's constraints are enforced last.
  Constraints own(const Constraints& outer) const {
    const Box& b = box();
    Constraints c{b.minWidth, b.maxWidth, b.minHeight, b.maxHeight};
    if (b.width) c.minWidth = c.maxWidth = *b.width;
    if (b.height) c.minHeight = c.maxHeight = *b.height;
    return c.enforced(outer);
  }

  // Works inwards and back out: the margin comes off the parent's constraints, the box's own
  // limits apply to the rest, and the padding comes off for the child. Both are then added to the
  // child's size, so the size returned includes the margin.
  Size performLayout(const Constraints& outer) override {
    const Box& b = box();
    const Constraints c = own(outer.deflated(b.margin));
    const Constraints inner = c.deflated(b.padding);
    Size size;
    if (!child_) {
      // An unbounded axis falls back to its minimum, since its maximum is infinite and no size to
      // paint.
      size = {c.boundedWidth() ? c.maxWidth : c.minWidth, c.boundedHeight() ? c.maxHeight : c.minHeight};
    } else if (b.align) {
      // The child may be smaller than the box, which still fills each bounded axis. With 200 to
      // fill, padding of 10 on each side and a child 50 wide, the content is 180, the box 200, and
      // a centred child starts at 10 + (180 - 50) / 2 = 75.
      const Size cs = child_->layout(inner.loosened());
      Size content{inner.boundedWidth() ? inner.maxWidth : cs.width,
                   inner.boundedHeight() ? inner.maxHeight : cs.height};
      content = inner.constrain(content);
      size = c.constrain({content.width + b.padding.width(), content.height + b.padding.height()});
      // Measured again from the final size, which the constraints may have made different from
      // content plus padding.
      const Size space{size.width - b.padding.width(), size.height - b.padding.height()};
      const Point at = b.align->place(space, cs);
      child_->setOffset({b.margin.left + b.padding.left + at.x, b.margin.top + b.padding.top + at.y});
    } else {
      const Size cs = child_->layout(inner);
      size = c.constrain({cs.width + b.padding.width(), cs.height + b.padding.height()});
      child_->setOffset({b.margin.left + b.padding.left, b.margin.top + b.padding.top});
    }
    return {size.width + b.margin.width(), size.height + b.margin.height()};
  }

  Rect shape() const {
    const Box& b = box();
    return {b.margin.left, b.margin.top, size().width - b.margin.width(), size().height - b.margin.height()};
  }

  // Each shadow grows the shape by its spread plus three times its blur, rounded up, before its
  // offset shifts it. A spread of 2 and a blur of 4 reach 14 on each side.
  Rect ownVisualRect() const override {
    Rect r = Rect::of({}, size());
    for (const auto& s : box().shadows) {
      r = r.united(shape().inflated(s.spread + std::ceil(s.blur * 3)).translated(s.offset));
    }
    return r;
  }

  bool clipsChildren() const override { return box().clip; }

  OwnPaint ownPaintWithin(const Rect& local) const override {
    const Box& b = box();
    if (bare(b)) return OwnPaint::nothing;
    if (!ownVisualRect().inflated(1).intersects(local)) return OwnPaint::nothing;
    // Within the shape a fill without a gradient is one colour, where a shadow does not show through it; its border
    // and rounded corners are parts painted over (see ownPaintOver).
    if (b.gradient || (!b.shadows.empty() && b.fill.alpha() < 1 && !b.opaqueChild)) return OwnPaint::varied;
    // An area partly outside the shape mixes the fill with whatever lies behind the margin.
    if (!shape().covers(local)) return OwnPaint::varied;
    return b.fill.visible() ? OwnPaint::flat : OwnPaint::nothing;
  }

  // Lists the places where the single colour reported by `ownPaintWithin` may not hold. Parts are
  // cut to `local`, so some can be empty, and the border's sides overlap at the corners.
  std::vector<Rect> ownPaintOver(const Rect& local) const override {
    const Box& b = box();
    const Rect r = shape();
    std::vector<Rect> parts;
    if (b.fill.visible() || b.gradient || b.clip || b.border.width > 0) {
      for (const Rect& corner : cornerSquares(r, b.radii(r.size()))) parts.push_back(corner.intersected(local));
    }
    if (b.border.width > 0 && b.border.color.visible()) {
      // The border's four sides, with a pixel to spare for their smoothed inner edge.
      const double w = b.border.width + 1;
      for (const Rect& side : {Rect{r.x, r.y, r.width, w}, Rect{r.x, r.bottom() - w, r.width, w},
                               Rect{r.x, r.y, w, r.height}, Rect{r.right() - w, r.y, w, r.height}})
        parts.push_back(side.intersected(local));
    }
    return parts;
  }

  /// The part of the shape that its opaque fill or child paints over whole: inside the rounded corners, with a
  /// pixel to spare for their smoothed edges.
  std::optional<Rect> covered(const Rect& r, const Radii& radii) const {
    const Box& b = box();
    const bool opaqueFill = !b.gradient && b.fill.alpha() >= 1;
    if (!b.opaqueChild && !opaqueFill) return std::nullopt;
    // On its diagonal a corner's arc runs this far inside each side, so a rectangle inset by it
    // fits within the arcs. The largest radius serves for all four corners: 10 gives 2.93, rounded
    // up to 3, plus the spare pixel 4.
    const double corner =
        std::max({radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft, 0.0}) * (1 - std::sqrt(0.5));
    const double inset = std::ceil(corner) + 1;
    if (r.width <= 2 * inset || r.height <= 2 * inset) return std::nullopt;
    return Rect{r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset};
  }

  // Paints from back to front. The border comes after the child and outside its clip, so that the
  // child cannot cover it.
  void paint(Canvas& canvas) override {
    const Box& b = box();
    const Rect r = shape();
    const Radii radii = b.radii(r.size());
    if (!b.shadows.empty()) {
      const auto hidden = covered(r, radii);
      for (const auto& s : b.shadows) canvas.drawShadow(r, radii, s, hidden);
    }
    if (b.gradient) {
      canvas.fillRounded(r, radii, *b.gradient);
    } else if (b.fill.visible()) {
      canvas.fillRounded(r, radii, b.fill);
    }
    if (child_) {
      if (b.clip) {
        canvas.save();
        canvas.clipRounded(r, radii);
        paintChild(*child_, canvas);
        canvas.restore();
      } else {
        paintChild(*child_, canvas);
      }
    }
    if (b.border.width > 0 && b.border.color.visible()) {
      // A stroke is centred on its path, so the path moves in by half the width to keep the border
      // within the shape. The radii shrink equally: a border of 4 on a radius of 10 follows a
      // radius of 8.
      const double h = b.border.width / 2;
      Radii inner = radii;
      for (double* v : {&inner.topLeft, &inner.topRight, &inner.bottomRight, &inner.bottomLeft})
        *v = std::max(0.0, *v - h);
      canvas.strokeRounded({r.x + h, r.y + h, r.width - 2 * h, r.height - 2 * h}, inner,
                           Stroke{.width = b.border.width, .color = b.border.color});
    }
  }

  bool hitTest(HitTest& result, Point local) override {
    const Box& b = box();
    if (b.clip && !shape().contains(local)) return false;
    return SingleChildElement::hitTest(result, local);
  }
  bool hitsSelf() const override { return box().fill.visible() || box().gradient.has_value(); }

  double minIntrinsicWidth(double h) override { return intrinsicW(h, false); }
  double maxIntrinsicWidth(double h) override { return intrinsicW(h, true); }
  double minIntrinsicHeight(double w) override { return intrinsicH(w, false); }
  double maxIntrinsicHeight(double w) override { return intrinsicH(w, true); }

 private:
  bool bare_ = false;
  // Follows the sums of `performLayout` without laying out. A child of 100 with 20 of padding, a
  // `minWidth` of 150 and 10 of margin gives 120, raised to 150, then 160.
  double intrinsicW(double h, bool max) {
    const Box& b = box();
    if (b.width) return *b.width + b.margin.width();
    const double inner = h - b.padding.height() - b.margin.height();
    double w = child_ ? (max ? child_->maxIntrinsicWidth(inner) : child_->minIntrinsicWidth(inner)) : 0;
    // `std::clamp` requires its lower bound not to exceed the upper one, so the minimum wins when
    // the two conflict.
    w = std::clamp(w + b.padding.width(), b.minWidth, std::max(b.minWidth, b.maxWidth));
    return w + b.margin.width();
  }
  double intrinsicH(double w, bool max) {
    const Box& b = box();
    if (b.height) return *b.height + b.margin.height();
    const double inner = w - b.padding.width() - b.margin.width();
    double h = child_ ? (max ? child_->maxIntrinsicHeight(inner) : child_->minIntrinsicHeight(inner)) : 0;
    h = std::clamp(h + b.padding.height(), b.minHeight, std::max(b.minHeight, b.maxHeight));
    return h + b.margin.height();
  }
};

// Only the fold's own size follows the factor; the child is laid out without a limit on that axis,
// so its content does not reflow as the factor changes. A child 80 tall at a factor of 0.25 leaves
// 20.
class FoldElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Fold>().child); }
  Size performLayout(const Constraints& c) override {
    const Fold& f = description<Fold>();
    const double factor = std::clamp(f.factor, 0.0, 1.0);
    if (!child_) return c.smallest();
    Constraints cc = c;
    if (f.vertical) {
      cc.minHeight = 0;
      cc.maxHeight = kInfinity;
    } else {
      cc.minWidth = 0;
      cc.maxWidth = kInfinity;
    }
    const Size cs = child_->layout(cc);
    const Size s = c.constrain(f.vertical ? Size{cs.width, cs.height * factor} : Size{cs.width * factor, cs.height});
    child_->setOffset(f.align.place(s, cs));
    return s;
  }
  bool clipsChildren() const override { return true; }
  void paint(Canvas& canvas) override {
    if (!child_ || size().empty()) return;
    canvas.save();
    canvas.clipRect(Rect::of({}, size()));
    paintChild(*child_, canvas);
    canvas.restore();
  }
  std::optional<double> baseline() override { return Element::baseline(); }
};

class ScaleDownElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<ScaleDown>().child); }
  Size performLayout(const Constraints& c) override {
    if (!child_) return c.smallest();
    const Size cs = child_->layout(Constraints{});
    // Kept to tell a real change of scale or place from a layout that came out the same.
    const double was = factor_;
    const Point wasAt = place_;
    factor_ = 1;
    // Both axes share the smaller factor, which keeps the proportions: 400 x 100 in a space of 200
    // x 80 gives 0.5 and 0.8, so the child shows at 200 x 50. Starting from 1 rules out scaling
    // up.
    if (cs.width > 0 && c.boundedWidth() && cs.width > c.maxWidth) factor_ = std::min(factor_, c.maxWidth / cs.width);
    if (cs.height > 0 && c.boundedHeight() && cs.height > c.maxHeight)
      factor_ = std::min(factor_, c.maxHeight / cs.height);
    const Size s = c.constrain({cs.width * factor_, cs.height * factor_});
    place_ = description<ScaleDown>().align.place(s, {cs.width * factor_, cs.height * factor_});
    // The child shows elsewhere although its own offset stayed: that counts as a move.
    if (hasSize() && (factor_ != was || place_ != wasAt)) ownStage().noteMoved(*this);
    return s;
  }
  Matrix childTransform(const Element&) const override {
    return Matrix::translation(place_.x, place_.y) * Matrix::scaling(factor_, factor_);
  }
  std::optional<double> baseline() override {
    if (!child_) return std::nullopt;
    auto b = child_->baseline();
    // The same mapping as `childTransform`: a child's baseline at 40, scaled by 0.5 and placed at
    // 5, lies at 25.
    if (b) *b = place_.y + *b * factor_;
    return b;
  }
  double minIntrinsicWidth(double) override { return 0; }

 private:
  double factor_ = 1;
  Point place_;
};

class IntrinsicWidthElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<IntrinsicWidth>().child); }
  Size performLayout(const Constraints& c) override {
    if (!child_) return c.smallest();
    // Measuring comes first, so that a child which would fill the space is then held to its
    // natural width.
    const double w = std::clamp(child_->maxIntrinsicWidth(c.maxHeight), c.minWidth, c.maxWidth);
    const Size s = child_->layout({w, w, c.minHeight, c.maxHeight});
    child_->setOffset({});
    return s;
  }
};

class AspectRatioElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<AspectRatio>().child); }
  Size performLayout(const Constraints& c) override {
    const double ratio = description<AspectRatio>().ratio > 0 ? description<AspectRatio>().ratio : 1;
    // The width leads, and the height takes over only when it would overflow. A ratio of 2 in 300
    // x 100 first gives a height of 150, so the height becomes 100 and the width 200.
    double w = c.boundedWidth() ? c.maxWidth : c.maxHeight * ratio;
    double h = w / ratio;
    if (c.boundedHeight() && h > c.maxHeight) {
      h = c.maxHeight;
      w = h * ratio;
    }
    const Size s = c.constrain({w, h});
    if (child_) {
      child_->layout(Constraints::tight(s));
      child_->setOffset({});
    }
    return s;
  }
};

}  // namespace

std::unique_ptr<Element> Box::createElement() const { return std::make_unique<BoxElement>(); }
View Center::build(Context&) const { return Box{.align = Alignment::center(), .child = child}; }
std::unique_ptr<Element> Fold::createElement() const { return std::make_unique<FoldElement>(); }
std::unique_ptr<Element> ScaleDown::createElement() const { return std::make_unique<ScaleDownElement>(); }
std::unique_ptr<Element> IntrinsicWidth::createElement() const { return std::make_unique<IntrinsicWidthElement>(); }
std::unique_ptr<Element> AspectRatio::createElement() const { return std::make_unique<AspectRatioElement>(); }

}  // namespace view
