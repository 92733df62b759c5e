/*
 * Builds the elements that place children by outside rules: runs that wrap, delegates for one or
 * many children, and a child built from its constraints. In each, layout hands constraints down,
 * reads the children's sizes and sets their offsets, then returns its own size. A child is
 * therefore laid out before its position is worked out. Building and layout are separate steps
 * except in the constraint-driven builder, which puts off building its child until layout.
 */
#include "view/layout.hpp"

#include "view/stage.hpp"

namespace view {

namespace {

class WrapElement final : public MultiChildElement {
 protected:
  void rebuild() override { updateChildren(children_, description<Wrap>().children); }
  // Places its children and paints nothing itself.
  bool paintsItself() const override { return false; }
  bool laysOut() const override { return true; }

  // Works in two passes: the first lays out the children and groups them into runs, the second
  // sets offsets once the final width is known. A run holds the children from `first` up to but
  // not including `last`, so equal values mean it is empty.
  Size performLayout(const Constraints& c) override {
    const Wrap& w = description<Wrap>();
    const double maxW = c.maxWidth;
    struct Run {
      std::size_t first, last;
      double width, height;
    };
    std::vector<Run> runs;
    Run run{0, 0, 0, 0};
    for (std::size_t i = 0; i < children_.size(); ++i) {
      const Size cs = children_[i]->layout(Constraints{0, maxW, 0, kInfinity});
      const double needed = (run.last > run.first ? run.width + w.spacing : 0) + cs.width;
      // An empty run takes its child whatever the width, so no empty run is stored. With maxW 100,
      // spacing 10 and widths 40, 40 and 30, the second child needs 90 and stays, while the third
      // needs 130 and starts a new run. The small tolerance keeps rounding from breaking a run
      // that fits exactly.
      if (run.last > run.first && needed > maxW + 1e-9) {
        runs.push_back(run);
        run = {i, i, 0, 0};
      }
      run.width = (run.last > run.first ? run.width + w.spacing : 0) + cs.width;
      run.height = std::max(run.height, cs.height);
      run.last = i + 1;
    }
    if (run.last > run.first) runs.push_back(run);
    double widest = 0, height = 0;
    for (const auto& r : runs) widest = std::max(widest, r.width);
    // Spacing goes between runs only: heights 20 and 30 with runSpacing 5 give 55.
    for (std::size_t k = 0; k < runs.size(); ++k) height += runs[k].height + (k ? w.runSpacing : 0);
    const Size self = c.constrain({widest, height});
    double y = 0;
    for (const auto& r : runs) {
      // Measured against the final width, which follows the widest run unless the constraints
      // change it. If that is 90, a run of 30 has 60 free: `end` starts it at 60 and `center` at
      // 30. The clamp keeps a run wider than the view starting at 0.
      const double free = std::max(0.0, self.width - r.width);
      const double n = static_cast<double>(r.last - r.first);
      double x = w.align == WrapAlign::end ? free : w.align == WrapAlign::center ? free / 2 : 0;
      // Added on top of the normal spacing. A run of one child has no gap to widen, so it stays at
      // the start and the division by zero is avoided.
      const double extra = w.align == WrapAlign::spaceBetween && n > 1 ? free / (n - 1) : 0;
      for (std::size_t i = r.first; i < r.last; ++i) {
        const Size cs = children_[i]->size();
        // Maps -1..1 onto the spare height: a child 20 high in a run of 30 sits at 0, 5 or 10 for
        // -1, 0 and 1.
        children_[i]->setOffset({x, y + (r.height - cs.height) * (w.crossAlign + 1) / 2});
        x += cs.width + w.spacing + extra;
      }
      y += r.height + w.runSpacing;
    }
    return self;
  }

  // The width with all children in one run, gaps included. The height is not used, here or in the
  // minimum.
  double maxIntrinsicWidth(double h) override {
    double sum = 0;
    for (auto& c : children_) sum += c->maxIntrinsicWidth(kInfinity);
    return sum + (children_.empty() ? 0 : description<Wrap>().spacing * static_cast<double>(children_.size() - 1));
  }
  // The narrowest useful width has each child in a run of its own, so the widest child decides.
  double minIntrinsicWidth(double h) override {
    double best = 0;
    for (auto& c : children_) best = std::max(best, c->minIntrinsicWidth(kInfinity));
    return best;
  }
};

class PlaceElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Place>().child); }
  // Places its children and paints nothing itself.
  bool paintsItself() const override { return false; }
  bool laysOut() const override { return true; }
  Size performLayout(const Constraints& c) override {
    const Place& p = description<Place>();
    const Size self = p.size ? c.constrain(p.size(c)) : c.biggest();
    if (!child_) return self;
    // The child's limits come from the incoming constraints, not from the size just chosen, so it
    // may turn out larger than this view.
    const Size cs = child_->layout(p.childConstraints ? p.childConstraints(c) : c.loosened());
    child_->setOffset(p.position ? p.position(self, cs) : Point{});
    return self;
  }
};

// Serves as its own Placer: the delegate gets this element through that interface and works on the
// children by index. Its returned size is used as it stands, so the delegate must respect the
// constraints itself.
class PlaceAllElement final : public MultiChildElement, private Placer {
 protected:
  void rebuild() override { updateChildren(children_, description<PlaceAll>().children); }
  // Places its children and paints nothing itself.
  bool paintsItself() const override { return false; }
  bool laysOut() const override { return true; }
  Size performLayout(const Constraints& c) override {
    const auto& fn = description<PlaceAll>().layout;
    return fn ? fn(*this, c) : c.biggest();
  }

 private:
  std::size_t count() const override { return children_.size(); }
  // An index past the last child throws std::out_of_range, as it does when positioning.
  Size layoutChild(std::size_t i, const Constraints& c) override { return children_.at(i)->layout(c); }
  void positionChild(std::size_t i, Point at) override { children_.at(i)->setOffset(at); }
};

class LayoutBuilderElement final : public SingleChildElement {
 protected:
  void rebuild() override {
    // The child is built during layout, once the constraints are known; a rebuild asks for a new layout.
    built_ = false;
    markNeedsLayout();
  }
  Size performLayout(const Constraints& c) override {
    // Builds again only after a rebuild or when the constraints differ; otherwise the existing
    // child is just laid out. The flag is needed besides the comparison, since a new description
    // can arrive under unchanged constraints.
    if (!built_ || c != lastConstraints_) {
      built_ = true;
      lastConstraints_ = c;
      // Dependencies of the previous build are dropped first, as the builder receives this element
      // as its context and may look up different ones this time.
      detachDependencies();
      const auto& fn = description<LayoutBuilder>().builder;
      updateChild(child_, fn ? fn(*this, c) : View());
    }
    if (!child_) return c.smallest();
    const Size s = child_->layout(c);
    child_->setOffset({});
    return s;
  }
  bool paintsItself() const override { return false; }

 private:
  bool built_ = false;
  Constraints lastConstraints_;
};

}  // namespace

std::unique_ptr<Element> Wrap::createElement() const { return std::make_unique<WrapElement>(); }
std::unique_ptr<Element> Place::createElement() const { return std::make_unique<PlaceElement>(); }
std::unique_ptr<Element> PlaceAll::createElement() const { return std::make_unique<PlaceAllElement>(); }
std::unique_ptr<Element> LayoutBuilder::createElement() const { return std::make_unique<LayoutBuilderElement>(); }

}  // namespace view
