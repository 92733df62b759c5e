/*
 * Lays children over one another, sizes the result and paints them, with a clip when asked. Layout
 * goes over the children twice: the plain ones settle the stack's size, then the positioned ones
 * are measured and placed against it. A positioned child only carries its edges and sizes; the
 * stack finds it by its element type, so it must be a direct child of the stack for them to count.
 * The intrinsic measurements skip positioned children in the same way.
 */
#include "view/stack.hpp"

#include "view/canvas.hpp"

namespace view {

namespace {

class PositionedElement final : public SingleChildElement {
 public:
  const Positioned& spec() const { return description<Positioned>(); }

 protected:
  void rebuild() override { updateChild(child_, spec().child); }
  // Places its children and paints nothing itself.
  bool paintsItself() const override { return false; }
  bool laysOut() const override { return true; }
};

class StackElement final : public MultiChildElement {
 protected:
  void rebuild() override { updateChildren(children_, description<Stack>().children); }
  void didUpdate(const View& previous) override {
    // Compares the old and new descriptions, so an update that leaves the clip as it was resets
    // the flag to false.
    clipTurned_ = previous.as<Stack>()->clip != description<Stack>().clip;
  }
  // Places its children and paints nothing itself but the cut it may make.
  bool paintsItself() const override { return clipTurned_; }
  bool laysOut() const override { return true; }

  Size performLayout(const Constraints& c) override {
    const Stack& s = description<Stack>();
    bool anyPlain = false;
    Size size;
    const Constraints inner = s.fit == StackFit::expand ? Constraints::tight(c.biggest())
                              : s.fit == StackFit::pass ? c
                                                        : c.loosened();
    for (auto& child : children_) {
      if (dynamic_cast<PositionedElement*>(child.get())) continue;
      anyPlain = true;
      const Size cs = child->layout(inner);
      size.width = std::max(size.width, cs.width);
      size.height = std::max(size.height, cs.height);
    }
    // Plain children of 80x20 and 50x40 give 80x40 before the constraints are applied: each axis
    // takes its own maximum.
    size = anyPlain ? c.constrain(size) : c.biggest();
    if (s.fit == StackFit::expand) size = c.biggest();
    for (auto& child : children_) {
      auto* p = dynamic_cast<PositionedElement*>(child.get());
      if (!p) {
        child->setOffset(s.align.place(size, child->size()));
        continue;
      }
      const Positioned& pos = p->spec();
      Constraints cc;
      if (pos.left && pos.right) {
        // Opposite edges win over an explicit width: in a stack 200 wide, left 20 and right 30
        // give 150. Edges that add up to more than the stack give 0, not a negative width.
        cc.minWidth = cc.maxWidth = std::max(0.0, size.width - *pos.left - *pos.right);
      } else if (pos.width) {
        cc.minWidth = cc.maxWidth = *pos.width;
      }
      if (pos.top && pos.bottom) {
        cc.minHeight = cc.maxHeight = std::max(0.0, size.height - *pos.top - *pos.bottom);
      } else if (pos.height) {
        cc.minHeight = cc.maxHeight = *pos.height;
      }
      const Size cs = child->layout(cc);
      const Point fallback = s.align.place(size, cs);
      // Left wins over right, and the alignment decides only an axis with neither edge. With right
      // 10, a child 50 wide in a stack 200 wide lands at 140, which is why the child is laid out
      // first.
      const double x = pos.left ? *pos.left : pos.right ? size.width - *pos.right - cs.width : fallback.x;
      const double y = pos.top ? *pos.top : pos.bottom ? size.height - *pos.bottom - cs.height : fallback.y;
      child->setOffset({x, y});
    }
    return size;
  }

  bool clipsChildren() const override { return description<Stack>().clip; }

  void paint(Canvas& canvas) override {
    if (!description<Stack>().clip) return MultiChildElement::paint(canvas);
    // The saved state keeps the clip from reaching what is painted after this stack.
    canvas.save();
    canvas.clipRect(Rect::of({}, size()));
    MultiChildElement::paint(canvas);
    canvas.restore();
  }

  std::optional<double> baseline() override {
    // The first child in list order that has a baseline gives it, positioned or not, shifted by
    // the offset that layout set.
    for (auto& child : children_) {
      if (auto b = child->baseline()) return *b + child->offset().y;
    }
    return std::nullopt;
  }

  double maxIntrinsicWidth(double h) override {
    double w = 0;
    for (auto& c : children_) {
      if (!dynamic_cast<PositionedElement*>(c.get())) w = std::max(w, c->maxIntrinsicWidth(h));
    }
    return w;
  }
  double minIntrinsicWidth(double h) override {
    double w = 0;
    for (auto& c : children_) {
      if (!dynamic_cast<PositionedElement*>(c.get())) w = std::max(w, c->minIntrinsicWidth(h));
    }
    return w;
  }
  double maxIntrinsicHeight(double w) override {
    double h = 0;
    for (auto& c : children_) {
      if (!dynamic_cast<PositionedElement*>(c.get())) h = std::max(h, c->maxIntrinsicHeight(w));
    }
    return h;
  }
  double minIntrinsicHeight(double w) override {
    double h = 0;
    for (auto& c : children_) {
      if (!dynamic_cast<PositionedElement*>(c.get())) h = std::max(h, c->minIntrinsicHeight(w));
    }
    return h;
  }

 private:
  bool clipTurned_ = true;
};

}  // namespace

std::unique_ptr<Element> Stack::createElement() const { return std::make_unique<StackElement>(); }
std::unique_ptr<Element> Positioned::createElement() const { return std::make_unique<PositionedElement>(); }

void withdrawLayer(Context& context, const Key& key) {
  static_cast<Element&>(context).forEachChild([&](Element& stack) {
    if (!dynamic_cast<StackElement*>(&stack)) return;
    stack.forEachChild([&](Element& layer) {
      // Looks only at direct children of a stack directly below the context's element; a key that
      // matches none changes nothing.
      if (layer.view().key() == key) layer.withdraw();
    });
  });
}

}  // namespace view
