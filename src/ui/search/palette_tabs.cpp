/*
 * Draws the palette's row of kind tabs and its pill of searched libraries, holding no choice of
 * its own: the current kind, labels and callbacks come in from the owner, and a press goes back
 * out through them. Building the tabs also measures them, and that sum later decides in the wide
 * layout whether the hint fits; the slim layout puts the same tabs in a scrolling strip instead.
 * Focus and scrolling need the laid-out elements, so a build leaves that work to callbacks that
 * run after the frame. These reach the current tab through a handle and hold the state weakly.
 */
#include "ui/search/palette_tabs.hpp"

#include <algorithm>
#include <chrono>

#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/tip.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::search {

using view::Box;
using view::View;

namespace {

// The kind tabs: their spacing, inner padding and widest size, and the cover on the playlist's or album's own.
constexpr double kTabGap = 4;
// On each side of a tab's content, so it counts twice in the measured width.
constexpr double kTabPadding = 11;
// Also caps the library chip.
constexpr double kTabMaxWidth = 220;
constexpr double kTabArt = 16;
constexpr double kTabArtGap = 6;
constexpr double kTabRadius = 8;
// Width of the fade at a scrolling end; the arrow's box lies within its outer part.
constexpr double kEdgeFade = 44;
constexpr double kEdgeArrow = 20;
// Half the chip's height of 28, which rounds its ends fully.
constexpr double kChipRadius = 14;

}  // namespace

// Keeps what must outlast one build: the scroll position, the handles to the row and the current
// tab, and the pending focus move. The chosen kind is not copied here as a source of truth; it is
// read from the view each time.
class KindTabsState final : public view::State<KindTabs> {
 protected:
  // Records that the focus has to move but does not move it, as the new current tab has not been
  // built yet; the next build takes the flag up.
  void updated(const KindTabs& previous) override {
    // Whether the focus is on one of the tabs is asked before they are built again, while the old current tab still
    // holds it.
    if (previous.current != view().current && focusInRow()) followFocus_ = true;
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    // The callbacks below can run after this state is gone, and a strong pointer in them would
    // keep it alive, so each locks this one and checks that the state is still mounted.
    std::weak_ptr<KindTabsState> weak = std::static_pointer_cast<KindTabsState>(shared_from_this());
    std::vector<View> children;
    // What the tabs take side by side at their natural widths, and which of them is the playlist's or album's own.
    double tabsWidth = 0;
    // An index into the children, which the wide layout uses to find the one tab it may squeeze;
    // empty when no such tab is offered.
    std::optional<std::size_t> hereTab;
    for (const auto& [scope, label] : view().tabs) {
      const bool current = scope == view().current;
      const bool here = scope == SearchScope::here;
      auto style = fx.small.withSize(12.5).withWeight(current ? 600 : 500);
      if (here) hereTab = children.size();
      // Adds up what the row will take, with a gap before each tab but the first. A label 50 wide
      // makes a tab of 50 + 22 = 72, or 94 with the cover and its gap; a label 300 wide is capped
      // at 220. The style already carries the weight, since the bolder current label measures
      // differently. Padding, cover or gap changed in the box below must be changed here too.
      tabsWidth += (children.empty() ? 0.0 : kTabGap) +
                   std::min(kTabMaxWidth, view::measureText(label, style).width + 2 * kTabPadding +
                                              (here ? kTabArt + kTabArtGap : 0.0));
      // The page's own tab keeps its accent colour even while current; its fill and weight show
      // the selection instead.
      style = style.withColor(here ? fx.colors.accentSoft : current ? fx.colors.text : fx.colors.muted);
      std::vector<View> inside;
      if (here) {
        inside.push_back(
            Box{.width = kTabArt,
                .height = kTabArt,
                .child = fx::FxArt{.uri = view().hereArt, .radius = 3, .icon = fx::namedIcon("list-music")}});
        inside.push_back(view::Gap{kTabArtGap});
      }
      // The label is the part that yields when the tab reaches its widest size or is squeezed; the
      // cover and its gap keep their sizes.
      inside.push_back(view::Flexible{.child = view::Text{label, style, view::kSingleLine}});
      const auto fill = here      ? fx.colors.accent.withOpacity(current ? 0.28 : 0.12)
                        : current ? fx.colors.hover
                                  : view::Color::transparent;
      const View face =
          Box{.height = 28,
              .maxWidth = kTabMaxWidth,
              .padding = view::Insets::horizontal(kTabPadding),
              .fill = fill,
              .radius = kTabRadius,
              .child = view::Row{.children = std::move(inside), .cross = view::CrossAxis::center, .shrink = true}};
      View tab = View(fx::FxFocusable{
                          .onTap =
                              [weak, s = scope] {
                                // The callback is looked up at the moment of the tap, so a newer
                                // view's handler is the one called. Nothing is selected here: the
                                // row changes when the owner passes in a new current kind.
                                auto held = weak.lock();
                                if (held && held->mounted() && held->view().onPick) held->view().onPick(s);
                              },
                          .builder = [face](view::Context& inner,
                                            bool ring) { return fx::withFocusRing(inner, face, ring, kTabRadius); },
                          .label = label,
                          .role = view::Role::tab,
                          .selected = current})
                     .keyed(label);
      // The handle goes to the current tab alone, so after a rebuild it leads to the newly chosen
      // one, for both the focus move and the scrolling.
      children.push_back(current ? tab.withHandle(currentTab_) : tab);
    }
    if (followFocus_) {
      // Cleared before the callback is queued, so that later rebuilds don't pull the focus back to
      // the tab.
      followFocus_ = false;
      c.afterFrame([weak] {
        auto held = weak.lock();
        if (!held || !held->mounted()) return;
        auto* tab = held->currentTab_.element();
        const auto stops = tab ? view::tabStopsIn(*tab) : std::vector<view::FocusNode*>{};
        if (!stops.empty()) stops.front()->request(true);
      });
    }
    // The handle marks the whole row, which is the boundary the focus test looks for.
    return View(view::Semantics{.role = view::Role::tabList,
                                .label = "Show",
                                .child = row(c, std::move(children), hereTab, tabsWidth)})
        .withHandle(row_);
  }

 private:
  // Climbs from the focused element through its parents until it meets the row. False when the row
  // has no element, the state is unmounted or nothing is focused.
  bool focusInRow() {
    auto* row = row_.element();
    const auto* focused = row && mounted() ? context().stage().focused() : nullptr;
    for (auto* e = focused ? focused->element() : nullptr; e; e = e->parent())
      if (e == row) return true;
    return false;
  }

  // Lays the finished tabs out in one of two ways. The index and the width sum matter to the wide
  // layout alone.
  View row(view::Context& c, std::vector<View> children, std::optional<std::size_t> hereTab, double tabsWidth) {
    const auto& fx = theme::fxOf(c);
    std::weak_ptr<KindTabsState> weak = std::static_pointer_cast<KindTabsState>(shared_from_this());
    if (view().slim) {
      // The tabs may be wider than a narrow window: the chosen one scrolls into view, also when the palette opens
      // in a kind far along the row.
      if (shownScope_ != view().current) {
        // At once as the palette opens, gliding when the kind changes.
        const bool glide = shownScope_.has_value();
        // Stored at once rather than in the callback, so that a rebuild with the same kind doesn't
        // scroll again and undo the user's own scrolling.
        shownScope_ = view().current;
        c.afterFrame([weak, glide] {
          auto held = weak.lock();
          if (!held || !held->mounted()) return;
          if (auto* tab = held->currentTab_.element()) held->scroll_->revealView(*tab, glide);
        });
      }
      View strip =
          view::Scroll{.segments = {view::Piece{
                           .child = view::Row{.children = std::move(children), .gap = kTabGap, .shrink = true}}},
                       .controller = scroll_,
                       .horizontal = true,
                       .scrollbar = false};
      return Box{.height = 38, .padding = view::Insets::horizontal(10), .child = withEdgeFades(c, std::move(strip))};
    }
    // The hint gives way first when the tabs need the room; then the playlist's or album's tab ellipsizes.
    const auto hintStyle = fx.small.withSize(11.5);
    const fx::FxKbd key{.keys = "tab"};
    // Must match the cells appended below: spacer, key, gap of 6 and text bring four row gaps of
    // 4, so the hint needs 16 + 6 = 22 plus the widths of the key and the text.
    const double hintWidth =
        2 * kTabGap + key.width(fx) + kTabGap + 6 + kTabGap + view::measureText("to filter", hintStyle).width;
    return Box{
        .height = 44,
        .padding = view::Insets::horizontal(14),
        .child = view::LayoutBuilder{.builder = [children = std::move(children), hereTab, tabsWidth, hintWidth,
                                                 hintStyle, key](view::Context&, const view::Constraints& box) -> View {
          // A copy, because the builder can run again for another width and must start from the
          // bare tabs.
          auto cells = children;
          // With tabs of 400 and a hint of 100, the hint shows from a width of 500 up; at 499 it
          // is dropped whole.
          if (tabsWidth + hintWidth <= box.maxWidth) {
            cells.push_back(view::Spacer{});
            cells.push_back(key);
            cells.push_back(view::Gap{6});
            cells.push_back(view::Text{"to filter", hintStyle});
          } else if (hereTab) {
            cells[*hereTab] = View(view::Flexible{.child = cells[*hereTab]});
          }
          return view::Row{.children = std::move(cells), .gap = kTabGap, .cross = view::CrossAxis::center};
        }}};
  }

  /// The narrow tab row scrolls; at either end where more tabs lie beyond it, a fade and a small arrow say so (so
  /// that none is cut off hard mid-word), and a click on the arrow brings the next tabs in.
  View withEdgeFades(view::Context& c, View strip) {
    const auto& fx = theme::fxOf(c);
    // The card is a shade lighter than the panel colour near its top, where the tabs are.
    const auto panel = view::Color::lerp(fx.colors.panel, view::Color::white, 0.02);
    const auto ink = fx.colors.muted;
    // Builds one end's overlay, mirrored by the flag. It captures the controller and the colours
    // by value and so doesn't depend on this state.
    auto end = [panel, ink, scroll = scroll_](bool right) {
      // The fade is solid from 55% of its width outwards: of 44, the outer 19.8 or so, which puts
      // the arrow of 20 on a plain ground.
      const View fade =
          view::Barrier{.ignore = true,
                        .child = Box{.gradient = view::Gradient{
                                         .from = right ? view::Alignment::centerLeft() : view::Alignment::centerRight(),
                                         .to = right ? view::Alignment::centerRight() : view::Alignment::centerLeft(),
                                         .stops = {{0, panel.withOpacity(0)}, {0.55, panel}, {1, panel}}}}};
      // Left out of the semantics, since the arrow merely scrolls and the tabs themselves are what
      // a reader needs.
      const View arrow = view::ExcludeSemantics{
          .child = view::Gestures{
              .onTap =
                  [scroll, right] {
                    // Moves by 70% of the visible width, so some tabs stay in sight as a bearing:
                    // 210 for a strip of 300. A strip of 50 would give 35 and is raised to 40.
                    const double step = std::max(40.0, scroll->extent() * 0.7);
                    const double to = scroll->offset() + (right ? step : -step);
                    // Clamped so that a step near an end stops there: from 150 of at most 200, a
                    // step of 210 goes to 200.
                    scroll->animateTo(std::clamp(to, 0.0, scroll->maxOffset()));
                  },
              .cursor = view::Cursor::click,
              .child =
                  Box{.width = kEdgeArrow,
                      .align = view::Alignment::center(),
                      .fill = view::Color(0x01000000),
                      .child = fx::FxIcon{
                          .icon = right ? fx::chevronRightIcon() : fx::chevronLeftIcon(), .size = 14, .color = ink}}}};
      return View(
          view::Stack{.children = {view::Positioned::fill(fade),
                                   view::Positioned{.left = right ? std::optional<double>() : std::optional<double>(0),
                                                    .top = 0,
                                                    .right = right ? std::optional<double>(0) : std::optional<double>(),
                                                    .bottom = 0,
                                                    .child = arrow}},
                      .fit = view::StackFit::expand});
    };
    return view::Stack{
        .children = {std::move(strip),
                     view::Listen{.notifier = scroll_,
                                  .builder = [scroll = scroll_, end](view::Context&) -> View {
                                    // Rebuilt as the controller notifies, without building the
                                    // tabs again. The half-unit margin keeps a fade from lingering
                                    // over a rounding remainder at an end; when everything fits,
                                    // neither end appears.
                                    std::vector<View> ends;
                                    if (scroll->offset() > 0.5)
                                      ends.push_back(view::Positioned{
                                          .left = 0, .top = 0, .bottom = 0, .width = kEdgeFade, .child = end(false)});
                                    if (scroll->offset() < scroll->maxOffset() - 0.5)
                                      ends.push_back(view::Positioned{
                                          .top = 0, .right = 0, .bottom = 0, .width = kEdgeFade, .child = end(true)});
                                    return view::Stack{.children = std::move(ends), .fit = view::StackFit::expand};
                                  }}},
        .fit = view::StackFit::expand};
  }

  /// The narrow layout's strip, the tab of the kind shown and the kind last scrolled into view.
  std::shared_ptr<view::ScrollController> scroll_ = std::make_shared<view::ScrollController>();
  view::Handle<> currentTab_;
  view::Handle<> row_;
  // Empty until the slim layout is first built, which is how the first reveal is told from a later
  // change.
  std::optional<SearchScope> shownScope_;
  // Set when the kind changes under the focus, consumed by the next build.
  bool followFocus_ = false;
};

std::shared_ptr<view::StateBase> KindTabs::createState() const { return std::make_shared<KindTabsState>(); }

View LibraryChip::build(view::Context& c) const {
  std::vector<View> dots;
  // Further libraries get no dot. Each dot after the first is pulled 2 to the left, so four take 7
  // + 3 × 5 = 22.
  for (std::size_t i = 0; i < libraries.size() && i < 4; ++i) {
    dots.push_back(Box{.width = 7,
                       .height = 7,
                       .margin = view::Insets{.left = i == 0 ? 0.0 : -2.0},
                       .fill = fx::libraryColor(c, libraries[i]),
                       .circle = true});
  }
  // The fill and the label brighten over 120 ms while the pointer is over the chip.
  auto pill = [dots, label = label](bool hovered, bool ring) {
    // Hovering changes just the target value; the builder then draws each step between the two
    // looks, with 0 for at rest and 1 for fully lit.
    return View(view::AnimatedValue{
        .value = hovered ? 1.0 : 0.0,
        .duration = std::chrono::milliseconds(120),
        .builder = [dots, label, ring](view::Context& inner, double lit) -> View {
          const auto& look = theme::fxOf(inner);
          // Copied for each step of the animation, as the gap and the label are appended to it.
          auto children = dots;
          children.push_back(view::Gap{7});
          children.push_back(view::Flexible{
              .child = view::Text{
                  label, look.small.withSize(12).withColor(view::Color::lerp(look.colors.muted, look.colors.text, lit)),
                  view::kSingleLine}});
          return fx::withFocusRing(
              inner,
              Box{.height = 28,
                  .maxWidth = kTabMaxWidth,
                  .padding = view::Insets::horizontal(10),
                  .fill = view::Color::lerp(view::Color::transparent, look.colors.panel, lit),
                  .radius = kChipRadius,
                  .border = {.width = 1, .color = look.colors.border},
                  .child =
                      view::Row{.children = std::move(children), .cross = view::CrossAxis::center, .shrink = true}},
              ring, kChipRadius);
        }});
  };
  // Without a callback the bare pill is returned: no tip, no focus stop and no hover, so it stays
  // in its resting look.
  if (!onToggle) return pill(false, false);
  return fx::FxTip{.text = tip,
                   .side = fx::TipSide::bottom,
                   .child = fx::FxFocusable{
                       .onTap = onToggle,
                       .builder =
                           [pill](view::Context&, bool ring) {
                             // The hover sits inside the focusable's builder, so the pill gets
                             // both the focus ring and the pointer state.
                             return View(view::Hover{
                                 .builder = [pill, ring](view::Context&, bool hovered) { return pill(hovered, ring); },
                                 .cursor = view::Cursor::click});
                           },
                       .label = label}};
}

}  // namespace ui::search
