/*
 * Lays out rows and columns with a single element class that works in main and cross axes and maps
 * them to width and height by a flag. Children without flex are measured first, those with flex
 * then divide the room left, and only after that does the container settle its own size and give
 * each child its offset. Flexible children are recognised through composed views, so a Spacer
 * takes part like the Expanded it builds.
 */
#include "view/flex.hpp"

#include "view/box.hpp"

namespace view {

namespace {

// Serves both Expanded and Flexible: tight_ tells which of the two the description is, so it must
// agree with the createElement that made the element.
class FlexChildElement final : public SingleChildElement {
 public:
  FlexChildElement(bool tight) : tight_(tight) {}
  int flex() const { return tight_ ? description<Expanded>().flex : description<Flexible>().flex; }
  bool tight() const { return tight_; }

 protected:
  void rebuild() override {
    updateChild(child_, tight_ ? description<Expanded>().child : description<Flexible>().child);
  }
  // Places its children and paints nothing itself.
  bool paintsItself() const override { return false; }
  bool laysOut() const override { return true; }

 private:
  bool tight_;
};

/// The flexible child a child of a row or column stands for: itself, or the Expanded or Flexible that a composed
/// view (a Spacer, a view of a screen) builds, however deep the composition goes.
FlexChildElement* flexChildOf(Element* e) {
  while (e) {
    if (auto* fc = dynamic_cast<FlexChildElement*>(e)) return fc;
    // Only these wrappers are looked through. An Expanded inside any other element is not found,
    // and the row measures that child as inflexible.
    if (!dynamic_cast<ComposedElement*>(e) && !dynamic_cast<StatefulElement*>(e) && !dynamic_cast<ProviderElement*>(e))
      return nullptr;
    Element* inner = nullptr;
    // Keeps the last child visited; without one, inner stays null and the loop ends with no match.
    e->forEachChild([&](Element& c) { inner = &c; });
    e = inner;
  }
  return nullptr;
}

class GapElement final : public Element {
 protected:
  // Only takes room: a new size is damaged by layout.
  bool paintsItself() const override { return false; }
  bool laysOut() const override { return true; }
  Size performLayout(const Constraints& c) override {
    // The gap is a square: a Gap of 12 in a row also asks for a height of 12, as far as the
    // constraints allow.
    const double g = description<Gap>().size;
    return c.constrain({g, g});
  }
  double minIntrinsicWidth(double) override { return description<Gap>().size; }
  double maxIntrinsicWidth(double) override { return description<Gap>().size; }
  double minIntrinsicHeight(double) override { return description<Gap>().size; }
  double maxIntrinsicHeight(double) override { return description<Gap>().size; }
};

struct FlexSpec {
  bool horizontal;
  double gap;
  MainAxis main;
  CrossAxis cross;
  bool shrink;
};

class FlexElement final : public MultiChildElement {
 public:
  explicit FlexElement(bool horizontal) : horizontal_(horizontal) {}

 protected:
  FlexSpec spec() const {
    if (horizontal_) {
      const Row& r = description<Row>();
      return {true, r.gap, r.main, r.cross, r.shrink};
    }
    const Column& c = description<Column>();
    return {false, c.gap, c.main, c.cross, c.shrink};
  }
  void rebuild() override {
    updateChildren(children_, horizontal_ ? description<Row>().children : description<Column>().children);
  }
  // Places its children and paints nothing itself.
  bool paintsItself() const override { return false; }
  bool laysOut() const override { return true; }

  double mainOf(Size s) const { return horizontal_ ? s.width : s.height; }
  double crossOf(Size s) const { return horizontal_ ? s.height : s.width; }
  Size sizeOf(double main, double cross) const { return horizontal_ ? Size{main, cross} : Size{cross, main}; }
  // Constraints lists width before height, so a column passes the cross pair first.
  Constraints constraintsOf(double minMain, double maxMain, double minCross, double maxCross) const {
    return horizontal_ ? Constraints{minMain, maxMain, minCross, maxCross}
                       : Constraints{minCross, maxCross, minMain, maxMain};
  }

  Size performLayout(const Constraints& c) override {
    const FlexSpec s = spec();
    const double maxMain = horizontal_ ? c.maxWidth : c.maxHeight;
    const double maxCross = horizontal_ ? c.maxHeight : c.maxWidth;
    const double minCross = horizontal_ ? c.minHeight : c.minWidth;
    const bool bounded = maxMain < kInfinity;
    // An unbounded cross axis has no edge to stretch to; children then keep their own size and sit
    // at the start.
    const bool stretch = s.cross == CrossAxis::stretch && maxCross < kInfinity;
    // The count is unsigned, so an empty list must be caught before 1 is taken off.
    const double gaps = children_.empty() ? 0 : s.gap * static_cast<double>(children_.size() - 1);

    int totalFlex = 0;
    double allocated = 0, crossSize = 0;
    for (auto& child : children_) {
      auto* fc = flexChildOf(child.get());
      // With an unbounded main axis there is no free space to share, so flexible children are
      // measured here like the rest. totalFlex then stays 0 and the second pass is skipped, so no
      // child is laid out twice.
      if (fc && fc->flex() > 0 && bounded) {
        totalFlex += fc->flex();
        continue;
      }
      const Constraints cc = constraintsOf(0, kInfinity, stretch ? maxCross : 0, maxCross);
      const Size cs = child->layout(cc);
      allocated += mainOf(cs);
      crossSize = std::max(crossSize, crossOf(cs));
    }
    // For example, a width of 300 with 100 allocated and two gaps of 10 leaves 180; flex 1 and 2
    // make a unit of 60 and shares of 60 and 120. Children that already overflow leave 0, not a
    // negative share.
    const double free = std::max(0.0, (bounded ? maxMain : 0) - allocated - gaps);
    if (totalFlex > 0) {
      const double unit = free / totalFlex;
      for (auto& child : children_) {
        auto* fc = flexChildOf(child.get());
        if (!fc || fc->flex() <= 0) continue;
        const double share = unit * fc->flex();
        // A tight child must fill its share. What a loose one leaves unused is not offered to the
        // other flexible children; it goes to the main-axis alignment below, or makes a shrinking
        // container smaller.
        const Constraints cc = constraintsOf(fc->tight() ? share : 0, share, stretch ? maxCross : 0, maxCross);
        const Size cs = child->layout(cc);
        allocated += mainOf(cs);
        crossSize = std::max(crossSize, crossOf(cs));
      }
    }

    // Baselines: the child whose baseline lies lowest sets where every baseline goes.
    double above = 0, below = 0;
    const bool baselines = s.cross == CrossAxis::baseline && horizontal_;
    if (baselines) {
      for (auto& child : children_) {
        // A child without a baseline stands on its bottom edge. Heights 20 and 24 with baselines
        // at 15 and 10 give 15 above and 14 below, so the row needs 29, more than either child.
        const double b = child->baseline().value_or(child->size().height);
        above = std::max(above, b);
        below = std::max(below, child->size().height - b);
      }
      crossSize = std::max(crossSize, above + below);
    }
    if (stretch) crossSize = maxCross;
    crossSize = std::clamp(crossSize, minCross, std::max(minCross, maxCross));

    const double used = allocated + gaps;
    double mainSize = (s.shrink || !bounded) ? used : maxMain;
    // The constraints may force another size than the one wanted, so alignment uses the result: a
    // shrinking row held to a minimum width still has space to distribute.
    const Size self = c.constrain(sizeOf(mainSize, crossSize));
    mainSize = mainOf(self);
    crossSize = crossOf(self);

    const double remaining = std::max(0.0, mainSize - used);
    const double n = static_cast<double>(children_.size());
    double lead = 0, between = s.gap;
    // With 60 remaining and three children, spaceBetween adds 30 to each gap, spaceAround leads
    // with 10 and adds 20, and spaceEvenly leads with 15 and adds 15.
    switch (s.main) {
      case MainAxis::start:
        break;
      case MainAxis::end:
        lead = remaining;
        break;
      case MainAxis::center:
        lead = remaining / 2;
        break;
      case MainAxis::spaceBetween:
        between += n > 1 ? remaining / (n - 1) : 0;
        break;
      case MainAxis::spaceAround:
        lead = n > 0 ? remaining / n / 2 : 0;
        between += n > 0 ? remaining / n : 0;
        break;
      case MainAxis::spaceEvenly:
        lead = remaining / (n + 1);
        between += remaining / (n + 1);
        break;
    }
    double pos = lead;
    for (auto& child : children_) {
      const Size cs = child->size();
      double cross = 0;
      switch (s.cross) {
        case CrossAxis::start:
        case CrossAxis::stretch:
          break;
        case CrossAxis::end:
          cross = crossSize - crossOf(cs);
          break;
        case CrossAxis::center:
          cross = (crossSize - crossOf(cs)) / 2;
          break;
        case CrossAxis::baseline:
          // In a column, baseline alignment acts like start.
          cross = baselines ? above - child->baseline().value_or(cs.height) : 0;
          break;
      }
      child->setOffset(horizontal_ ? Point{pos, cross} : Point{cross, pos});
      pos += mainOf(cs) + between;
    }
    return self;
  }

  std::optional<double> baseline() override {
    if (horizontal_) {
      std::optional<double> best;
      for (auto& child : children_) {
        if (auto b = child->baseline()) {
          // The child's offset turns its baseline into this element's coordinates, so layout must
          // have placed the children first.
          const double v = *b + child->offset().y;
          best = best ? std::min(*best, v) : v;
        }
      }
      return best;
    }
    for (auto& child : children_) {
      if (auto b = child->baseline()) return *b + child->offset().y;
    }
    return std::nullopt;
  }

  // Flex plays no part here: a flexible child adds the size it reports, like any other, and the
  // fixed gaps come on top.
  double intrinsicMain(double cross, bool max) {
    double sum = 0;
    for (auto& child : children_) {
      sum += horizontal_ ? (max ? child->maxIntrinsicWidth(cross) : child->minIntrinsicWidth(cross))
                         : (max ? child->maxIntrinsicHeight(cross) : child->minIntrinsicHeight(cross));
    }
    return sum + (children_.empty() ? 0 : spec().gap * static_cast<double>(children_.size() - 1));
  }
  // The largest child decides, and the gaps lie along the other axis. Children are asked with no
  // limit on the main axis, as layout measures inflexible ones.
  double intrinsicCross(double main, bool max) {
    double best = 0;
    for (auto& child : children_) {
      best = std::max(best, horizontal_
                                ? (max ? child->maxIntrinsicHeight(kInfinity) : child->minIntrinsicHeight(kInfinity))
                                : (max ? child->maxIntrinsicWidth(kInfinity) : child->minIntrinsicWidth(kInfinity)));
    }
    return best;
  }
  double minIntrinsicWidth(double h) override {
    return horizontal_ ? intrinsicMain(h, false) : intrinsicCross(h, false);
  }
  double maxIntrinsicWidth(double h) override { return horizontal_ ? intrinsicMain(h, true) : intrinsicCross(h, true); }
  double minIntrinsicHeight(double w) override {
    return horizontal_ ? intrinsicCross(w, false) : intrinsicMain(w, false);
  }
  double maxIntrinsicHeight(double w) override {
    return horizontal_ ? intrinsicCross(w, true) : intrinsicMain(w, true);
  }

 private:
  bool horizontal_;
};

}  // namespace

std::unique_ptr<Element> Row::createElement() const { return std::make_unique<FlexElement>(true); }
std::unique_ptr<Element> Column::createElement() const { return std::make_unique<FlexElement>(false); }
std::unique_ptr<Element> Expanded::createElement() const { return std::make_unique<FlexChildElement>(true); }
std::unique_ptr<Element> Flexible::createElement() const { return std::make_unique<FlexChildElement>(false); }
std::unique_ptr<Element> Gap::createElement() const { return std::make_unique<GapElement>(); }
// The Gap has no extent of its own; the room comes from the tight share of the Expanded.
View Spacer::build(Context&) const { return Expanded{.flex = flex, .child = Gap{}}; }

}  // namespace view
