/*
 * Builds a page's head in one of two shapes. Without controls, the title, subtitle and actions
 * share a plain row with a spacer before the actions. With controls, `placeTitleAndControls`
 * measures the title first and hands the rest of the line to an `OverflowBar`, which holds the
 * wrapping controls and the actions, if there are any. The bar chooses between one line and a
 * stack during layout, from its children's intrinsic widths.
 */
#include "ui/browse/page_header.hpp"

#include <algorithm>
#include <numeric>

#include "theme/fx_theme.hpp"
#include "ui/fx/labels.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::browse {

using view::Box;
using view::View;

namespace {

constexpr double kHeaderSide = 32;
constexpr double kHeaderTop = 32;
constexpr double kHeaderBottom = 18;
constexpr double kSubtitleGap = 12;
// Bottom padding that raises the smaller subtitle text from the row's bottom edge, where the row
// aligns its children.
constexpr double kSubtitleLift = 6;
constexpr double kControlsGap = 16;
constexpr double kControlSpacing = 8;
constexpr double kActionSpacing = 10;

// Layout has two branches. With a spacing of 16 and children wanting 400 and 120, the line needs
// 536: in 600 they sit side by side, in 500 they are stacked.
class OverflowBarElement final : public view::MultiChildElement {
 protected:
  void rebuild() override { updateChildren(children_, description<OverflowBar>().children); }

  view::Size performLayout(const view::Constraints& c) override {
    const auto& bar = description<OverflowBar>();
    const double maxW = c.maxWidth;
    std::vector<double> wanted;
    wanted.reserve(children_.size());
    for (auto& child : children_) wanted.push_back(child->maxIntrinsicWidth(view::kInfinity));
    const double gaps = children_.empty() ? 0 : bar.spacing * static_cast<double>(children_.size() - 1);
    // The small tolerance keeps a rounding error in the sum from stacking children that fit
    // exactly.
    const bool sideBySide = std::accumulate(wanted.begin(), wanted.end(), 0.0) + gaps <= maxW + 1e-9;
    if (sideBySide) {
      // The later children take their own widths; the first (the wrapping run) takes what is left, since a run's
      // intrinsic width is only an estimate of the line it lays out.
      double rest = 0, height = 0;
      for (std::size_t i = 1; i < children_.size(); ++i) {
        const view::Size s = children_[i]->layout(view::Constraints{0, wanted[i], 0, c.maxHeight});
        rest += s.width + bar.spacing;
        height = std::max(height, s.height);
      }
      if (!children_.empty()) {
        // In 600 with a second child 120 wide, `rest` is 136 and the first child may use up to
        // 464. Without a bounded width there is no remainder to share, so it gets its own
        // intrinsic width.
        const double room = std::isfinite(maxW) ? std::max(0.0, maxW - rest) : wanted[0];
        height = std::max(height, children_[0]->layout(view::Constraints{0, room, 0, c.maxHeight}).height);
      }
      double width = 0;
      // Summed again from the laid out sizes, because the first child may end up narrower or wider
      // than it wanted.
      for (std::size_t i = 0; i < children_.size(); ++i) width += children_[i]->size().width + (i ? bar.spacing : 0);
      const view::Size self = c.constrain({std::isfinite(maxW) ? maxW : width, height});
      // Whatever is left over goes before the first child, which aligns the line to the end: 536
      // used in 600 starts at 64.
      double x = self.width - width;
      for (auto& child : children_) {
        child->setOffset({x, (self.height - child->size().height) / 2});
        x += child->size().width + bar.spacing;
      }
      return self;
    }
    double height = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      // A child wider than the bar is capped at the bar's width, and the height is left unbounded
      // so that a wrapping run can take as many lines as it needs.
      const view::Size s = children_[i]->layout(view::Constraints{0, std::min(wanted[i], maxW), 0, view::kInfinity});
      height += s.height + (i ? bar.overflowSpacing : 0);
    }
    const view::Size self = c.constrain({maxW, height});
    double y = 0;
    for (auto& child : children_) {
      child->setOffset({self.width - child->size().width, y});
      y += child->size().height + bar.overflowSpacing;
    }
    return self;
  }

  // The width of the side by side form, gaps included, matching the sum that `performLayout`
  // tests.
  double maxIntrinsicWidth(double) override {
    double sum = 0;
    for (auto& c : children_) sum += c->maxIntrinsicWidth(view::kInfinity);
    return sum +
           (children_.empty() ? 0 : description<OverflowBar>().spacing * static_cast<double>(children_.size() - 1));
  }
  // Stacked children need no shared line, so the widest single minimum is enough.
  double minIntrinsicWidth(double) override {
    double best = 0;
    for (auto& c : children_) best = std::max(best, c->minIntrinsicWidth(view::kInfinity));
    return best;
  }
};

/// The title on the left and the controls in the rest of the line, their bottoms level; when the controls need
/// more lines than the title's, the title stays level with their first line so that it still reads first.
view::Size placeTitleAndControls(view::Placer& placer, const view::Constraints& c) {
  const double width = c.boundedWidth() ? c.maxWidth : 0;
  const view::Size title = placer.layoutChild(0, view::Constraints{0, width, 0, view::kInfinity});
  // In a width of 900 with a title of 300, the controls get 584 and start at 316. The room never
  // goes below zero, even when the title fills the line.
  const double room = std::max(0.0, width - title.width - kControlsGap);
  // Minimum and maximum are equal, so the bar fills the room exactly and its own end alignment
  // reaches the page's edge.
  const view::Size bar = placer.layoutChild(1, view::Constraints{room, room, 0, view::kInfinity});
  const double height = std::max(title.height, bar.height);
  // The half unit of slack keeps a tiny height difference from counting as a second line. A title
  // 40 high beside a bar of 26 puts the bar at 14; beside a bar of 60, both start at 0.
  const bool stacked = bar.height > title.height + 0.5;
  placer.positionChild(0, {0, stacked ? 0.0 : height - title.height});
  placer.positionChild(1, {width - room, stacked ? 0.0 : height - bar.height});
  return c.constrain({width, height});
}

View actionRow(const std::vector<View>& actions) {
  return view::Row{.children = actions, .gap = kActionSpacing, .cross = view::CrossAxis::center};
}

}  // namespace

std::unique_ptr<view::Element> OverflowBar::createElement() const { return std::make_unique<OverflowBarElement>(); }

View PageHeader::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> top{view::Semantics{.role = view::Role::heading,
                                        .label = title,
                                        .child = view::Text{title, fx.title, {.maxLines = 1, .ellipsis = true}}}};
  if (subtitle) {
    top.push_back(view::Gap{kSubtitleGap});
    top.push_back(Box{.padding = view::Insets{.bottom = kSubtitleLift},
                      .child = view::Text{*subtitle, theme::monoAt(12, fx.colors.muted, 500)}});
  }
  View titleRow;
  // A spacer needs a row that fills the line, while the placed form needs a title row that shrinks
  // to its content, since its measured width decides what the controls get.
  if (controls.empty()) {
    top.push_back(view::Spacer{});
    if (!actions.empty()) top.push_back(actionRow(actions));
    titleRow = view::Row{.children = std::move(top), .cross = view::CrossAxis::end};
  } else {
    std::vector<View> bar{view::Wrap{.children = controls,
                                     .spacing = kControlSpacing,
                                     .runSpacing = kControlSpacing,
                                     .align = view::WrapAlign::end,
                                     .crossAlign = 0}};
    if (!actions.empty()) bar.push_back(actionRow(actions));
    titleRow = view::PlaceAll{
        .children = {view::Row{.children = std::move(top), .cross = view::CrossAxis::end, .shrink = true},
                     OverflowBar{.children = std::move(bar)}},
        .layout = placeTitleAndControls};
  }
  std::vector<View> rows{std::move(titleRow)};
  if (bottom) {
    rows.push_back(view::Gap{kControlsGap});
    rows.push_back(bottom);
  }
  View head = Box{
      .padding = view::Insets{.left = kHeaderSide, .top = kHeaderTop, .right = kHeaderSide, .bottom = kHeaderBottom},
      .child = view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch}};
  if (!rule) return head;
  return view::Column{.children = {head, Box{.height = fx.metrics.hairline, .fill = fx.colors.hairline}},
                      .cross = view::CrossAxis::stretch};
}

View SectionLabel::build(view::Context&) const {
  return Box{.padding = view::Insets{.left = 16, .top = 16, .right = 8, .bottom = 6},
             .child = view::Row{.children = {view::Expanded{.child = fx::FxLabel{text}}}}};
}

}  // namespace ui::browse
