/*
 * Shows a floating card beside its child once the pointer has stayed there for a delay. enter()
 * starts a timer, the timer calls showCard(), and that inserts an overlay entry whose builder
 * makes the card with tipCard() and finds its place with placeTip(). Leaving, pressing, disposal
 * or turning show off cancels the timer and removes the entry. The time of the last hiding and the
 * measured text widths are shared by all tips. Without an overlay, the tooltip in the semantics is
 * all there is.
 */
#include "ui/fx/tip.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "base/clock.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/shadow.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

// Both the gap between anchor and card and the distance the card keeps from the edges of the area.
constexpr double kEdge = 8;
constexpr double kMaxWidth = 300;
constexpr base::Duration kFirstDelay{500};
constexpr base::Duration kNextDelay{40};
constexpr base::Duration kRecently{400};
constexpr std::size_t kCacheLimit = 200;

/// When the last card of any tip was hidden, so that the next hint along a row of buttons comes at once.
std::optional<base::TimePoint>& lastHidden() {
  static std::optional<base::TimePoint> at;
  return at;
}

using WidthKey = std::tuple<std::string, std::string, double, double, int, double>;
std::map<WidthKey, double>& widthCache() {
  static std::map<WidthKey, double> cache;
  return cache;
}

/// A text of the card at its balanced width within `maxWidth`. The width is settled here, before layout, so that
/// the card can take the width of its widest text.
View balanced(std::string text, view::TextStyle style, double maxWidth) {
  // In a very narrow area the padding can exceed maxWidth, so a negative rest is raised to 0.
  const double width = balancedWidth(text, style, std::max(0.0, maxWidth));
  return Box{.width = width, .child = view::Text{std::move(text), std::move(style)}};
}

View tipCard(view::Context& c, const FxTip& tip, double maxWidth) {
  const auto& fx = theme::fxOf(c);
  const bool detail = !tip.detail.empty();
  const view::Insets padding = detail ? view::Insets{12, 9, 12, 10} : view::Insets{10, 6, 10, 7};
  // Inside the card's 1 px outline and the text block's padding.
  const double textWidth = maxWidth - 2 - padding.left - padding.right;
  std::vector<View> text = {
      balanced(tip.text, fx.row.withSize(13).withWeight(600).withColor(fx.colors.text).withHeight(1.3846153846153846),
               textWidth)};
  if (detail) {
    text.push_back(view::Gap{3});
    text.push_back(balanced(tip.detail, fx.row.withSize(12.5).withColor(fx.colors.muted).withHeight(1.44), textWidth));
  }
  std::vector<View> column = {Box{
      .padding = padding, .child = view::Column{.children = text, .cross = view::CrossAxis::start, .shrink = true}}};
  if (!tip.keys.empty()) {
    std::vector<View> rows;
    rows.reserve(tip.keys.size());
    for (const auto& [label, keys] : tip.keys) {
      rows.push_back(
          Box{.padding = view::Insets::vertical(2.5),
              .child = view::Row{
                  .children = {view::Expanded{.child = view::Text{label, fx.row.withSize(12).withColor(fx.colors.muted),
                                                                  view::kSingleLine}},
                               view::Gap{18}, FxKbd{keys}}}});
    }
    // The key rows ask for the whole permitted width, so a card with keys does not shrink to its
    // text. The corner radius of 11 is the card's 12 less its 1 px outline.
    column.push_back(Box{.width = maxWidth - 2,
                         .margin = {1, 0, 1, 1},
                         .padding = detail ? view::Insets{11, 7, 11, 8} : view::Insets{9, 5, 9, 6},
                         .fill = fx.colors.window.withOpacity(0.6),
                         .corners = view::Radii::bottom(11),
                         .child = view::Column{.children = rows, .cross = view::CrossAxis::stretch, .shrink = true}});
  }
  return Box{.maxWidth = maxWidth,
             .fill = fx.colors.raised,
             .radius = 12,
             .border = {1, fx.colors.border},
             .shadows = {boxShadow(0x80000000, {0, 14}, 36)},
             .child = view::IntrinsicWidth{
                 .child = view::Column{.children = column, .cross = view::CrossAxis::start, .shrink = true}}};
}

class FxTipState final : public view::State<FxTip> {
 protected:
  // The card lives in the overlay, not below this element, so it has to be removed explicitly.
  void dispose() override { hide(); }
  void updated(const FxTip& previous) override {
    if (!view().show) hide();
    // The entry's builder reads view() again, so a rebuild is enough to show changed text.
    if (card_) card_->rebuild();
  }

  View build(view::Context&) override {
    const auto& tip = view();
    std::string tooltip;
    if (tip.show) tooltip = tip.detail.empty() ? tip.text : tip.text + "\n" + tip.detail;
    return view::Semantics{.tooltip = tooltip,
                           .child = view::PointerListener{
                               .onEvent =
                                   [this](const view::PointerEvent& e, view::Point) {
                                     if (e.kind == view::PointerKind::down) leave();
                                   },
                               .child = view::MouseRegion{
                                   .onEnter = [this] { enter(); }, .onExit = [this] { leave(); }, .child = tip.child}}};
  }

 private:
  std::weak_ptr<FxTipState> weak() { return std::static_pointer_cast<FxTipState>(shared_from_this()); }

  void enter() {
    if (!view().show) return;
    const auto& last = lastHidden();
    // With a card hidden 300 ago the short delay applies; with one hidden 450 ago, or none so far,
    // the long one.
    const auto delay = last && base::now() - *last < kRecently ? kNextDelay : kFirstDelay;
    timer_.emplace(base::after(delay, [self = weak()] {
      if (auto s = self.lock(); s && s->mounted() && !s->card_) s->showCard();
    }));
  }

  void leave() {
    timer_.reset();
    // Only a card that was showing sets the time, so crossing the child quickly does not shorten
    // the next delay.
    if (card_) {
      hide();
      lastHidden() = base::now();
    }
  }

  void hide() {
    timer_.reset();
    if (card_) card_->remove();
    card_.reset();
  }

  void showCard() {
    view::OverlayState* overlay = nullptr;
    try {
      overlay = &view::overlayOf(context());
    } catch (const std::logic_error&) {
      return;  // nowhere to float a card: the tooltip alone remains
    }
    const auto& layer = overlay->context();
    if (!context().hasSize() || !layer.hasSize()) return;
    const auto origin = layer.globalRect().origin();
    // The anchor in the layer's own coordinates: at x = 250, in a layer that starts at 50, it lies
    // at 200.
    const auto anchor = context().globalRect().translated({-origin.x, -origin.y});
    const double maxWidth = std::min(kMaxWidth, layer.size().width - 2 * kEdge);
    // The builder can run after this state is gone, hence the weak pointer and the empty box.
    // anchor and maxWidth are copies from the moment of showing, so a later rebuild changes the
    // text but not the anchor.
    card_ = overlay->insert([self = weak(), anchor, maxWidth](view::Context& c) -> View {
      auto s = self.lock();
      if (!s || !s->mounted()) return Box{};
      const auto tip = s->view();
      // Hidden from assistive technology because build() already offers the text as a tooltip.
      return view::Semantics{
          .hidden = true,
          .child = view::Barrier{
              .ignore = true,
              .child = view::Place{
                  .childConstraints =
                      [maxWidth](const view::Constraints& k) {
                        return view::Constraints{0, std::max(0.0, maxWidth), 0, std::max(0.0, k.maxHeight - 2 * kEdge)};
                      },
                  .position = [anchor, side = tip.side](view::Size area,
                                                        view::Size card) { return placeTip(area, card, anchor, side); },
                  .child = tipCard(c, tip, maxWidth)}}};
    });
  }

  std::optional<base::Timer> timer_;
  std::shared_ptr<view::OverlayEntry> card_;
};

// Tests just the axis along which the card stands off the anchor. On the right, an anchor ending
// at 700 and a card 120 wide reach 700 + 8 + 120 = 828, which fits an area of 900, where the limit
// is 892.
bool fits(view::Size area, view::Size card, const view::Rect& r, TipSide side) {
  switch (side) {
    case TipSide::right:
      return r.right() + kEdge + card.width <= area.width - kEdge;
    case TipSide::top:
      return r.top() - kEdge - card.height >= kEdge;
    case TipSide::bottom:
      return r.bottom() + kEdge + card.height <= area.height - kEdge;
    case TipSide::left:
      return r.left() - kEdge - card.width >= kEdge;
  }
  return false;
}

TipSide opposite(TipSide side) {
  switch (side) {
    case TipSide::right:
      return TipSide::left;
    case TipSide::left:
      return TipSide::right;
    case TipSide::top:
      return TipSide::bottom;
    case TipSide::bottom:
      return TipSide::top;
  }
  return side;
}

}  // namespace

// The side changes only if the opposite one has room. When neither has, the wanted side stays and
// the clamping below moves the card, over the anchor if need be.
view::Point placeTip(view::Size area, view::Size card, const view::Rect& anchor, TipSide side) {
  if (!fits(area, card, anchor, side) && fits(area, card, anchor, opposite(side))) side = opposite(side);
  const auto centre = anchor.center();
  view::Point p;
  switch (side) {
    case TipSide::right:
      p = {anchor.right() + kEdge, centre.y - card.height / 2};
      break;
    case TipSide::top:
      p = {centre.x - card.width / 2, anchor.top() - kEdge - card.height};
      break;
    case TipSide::bottom:
      p = {centre.x - card.width / 2, anchor.bottom() + kEdge};
      break;
    case TipSide::left:
      p = {anchor.left() - kEdge - card.width, centre.y - card.height / 2};
      break;
  }
  // The inner max() keeps the upper bound from falling below the lower one, which std::clamp()
  // does not allow. An area of 200 and a card of 195 give -3, raised to 8, so the card starts at 8
  // and runs past the far edge.
  p.x = std::clamp(p.x, kEdge, std::max(kEdge, area.width - card.width - kEdge));
  p.y = std::clamp(p.y, kEdge, std::max(kEdge, area.height - card.height - kEdge));
  return p;
}

// Finds roughly the narrowest width that needs no more lines than maxWidth does, so a wrapped text
// gets lines of similar length instead of a short last one. A single line keeps its natural width.
// An infinite maxWidth returns the natural width at once, uncached.
double balancedWidth(const std::string& text, const view::TextStyle& style, double maxWidth) {
  if (!std::isfinite(maxWidth)) return view::TextLayout(text, style).size().width;
  const WidthKey key{text, style.family, style.size, style.height, style.weight, maxWidth};
  auto& cache = widthCache();
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  view::TextLayout layout(text, style, {}, maxWidth);
  const int lines = layout.lineCount();
  if (lines >= 2) {
    double low = 0, high = maxWidth;
    // high is a width that keeps the line count, low one that is too narrow. 14 halvings of 274
    // leave a gap of about 0.02. The layout afterwards uses high, since the last mid may have
    // failed.
    for (int i = 0; i < 14; ++i) {
      const double mid = (low + high) / 2;
      if (view::TextLayout(text, style, {}, mid).lineCount() <= lines) {
        high = mid;
      } else {
        low = mid;
      }
    }
    layout = view::TextLayout(text, style, {}, high);
  }
  // Rounded up with 1 to spare, so that the text does not wrap anew in its box: 150.3 becomes 152,
  // within maxWidth.
  const double width = std::min(maxWidth, std::ceil(layout.size().width) + 1);
  // The whole cache is dropped before the insert, which keeps it at 201 entries or fewer.
  if (cache.size() > kCacheLimit) cache.clear();
  cache[key] = width;
  return width;
}

std::shared_ptr<view::StateBase> FxTip::createState() const { return std::make_shared<FxTipState>(); }

}  // namespace fx
